#include "ui/window/WindowPlacement.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using windowplacement::Opening;
using windowplacement::Placement;
using windowplacement::Screen;

struct OpeningCase
{
    const char *name;
    std::optional<Placement> last;
    QList<Screen> screens;
    qsizetype primary;
    Opening want;
};

void PrintTo(const OpeningCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowOpening : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P(WindowOpening, FollowsTheLastPlacementAndTheScreensThere)
{
    const OpeningCase &c = GetParam();
    const Opening got = windowplacement::opening(c.last, c.screens, c.primary);
    EXPECT_EQ(got.screen, c.want.screen);
    EXPECT_EQ(got.geometry, c.want.geometry)
        << got.geometry.x() << "," << got.geometry.y() << " " << got.geometry.width() << "x" << got.geometry.height();
}

const Screen kLaptop{QStringLiteral("eDP-1"), QRect(0, 27, 1366, 741)};
const Screen kDesk{QStringLiteral("DP-1"), QRect(0, 0, 2560, 1400)};
const Screen kSide{QStringLiteral("HDMI-1"), QRect(2560, 0, 1920, 1050)};

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOpening,
    ::testing::Values(
        // First start: 1440 x 900 where the screen has room, centred on the primary screen.
        OpeningCase{"FirstStartOnALargeScreen", std::nullopt, {kDesk, kSide}, 0, {0, QRect(560, 250, 1440, 900)}},
        OpeningCase{"FirstStartOnTheSecondScreenWhenItIsPrimary",
                    std::nullopt,
                    {kDesk, kSide},
                    1,
                    {1, QRect(2800, 75, 1440, 900)}},
        // A laptop: the largest size that fits.
        OpeningCase{"FirstStartOnASmallScreen", std::nullopt, {kLaptop}, 0, {0, QRect(0, 27, 1366, 741)}},
        // Never below the minimum, even where the screen is smaller.
        OpeningCase{"FirstStartBelowTheMinimum",
                    std::nullopt,
                    {{QStringLiteral("VGA-1"), QRect(0, 0, 1024, 600)}},
                    0,
                    {0, QRect(0, 0, 1024, 700)}},
        // Where it was closed, on the screen it was on.
        OpeningCase{"RestoredOnItsScreen",
                    Placement{QStringLiteral("HDMI-1"), QRect(2700, 100, 1200, 800)},
                    {kDesk, kSide},
                    0,
                    {1, QRect(2700, 100, 1200, 800)}},
        // Partly off its screen (the screen moved or shrank): moved back onto it.
        OpeningCase{"RestoredAcrossTheScreensEdge",
                    Placement{QStringLiteral("HDMI-1"), QRect(4000, -50, 1200, 800)},
                    {kDesk, kSide},
                    0,
                    {1, QRect(3280, 0, 1200, 800)}},
        // Larger than its screen is now: made to fit.
        OpeningCase{"RestoredLargerThanTheScreenNow",
                    Placement{QStringLiteral("eDP-1"), QRect(0, 0, 2400, 1300)},
                    {kLaptop},
                    0,
                    {0, QRect(0, 27, 1366, 741)}},
        // Its screen is gone: its size, centred on the primary screen.
        OpeningCase{"RestoredWithItsScreenGone",
                    Placement{QStringLiteral("HDMI-2"), QRect(5000, 200, 1200, 800)},
                    {kDesk, kSide},
                    0,
                    {0, QRect(680, 300, 1200, 800)}},
        // A stored size below the minimum opens at the minimum.
        OpeningCase{"RestoredBelowTheMinimum",
                    Placement{QStringLiteral("DP-1"), QRect(100, 100, 400, 300)},
                    {kDesk},
                    0,
                    {0, QRect(100, 100, 1000, 700)}},
        OpeningCase{"NoScreenAtAll", std::nullopt, {}, 0, {-1, QRect(0, 0, 1440, 900)}}),
    [](const auto &info) { return std::string(info.param.name); });

// The stored form reads back as written; anything else reads as no placement.
TEST(WindowPlacementFile, ReadsWhatItWroteAndNothingElse)
{
    const Placement placement{QStringLiteral("HDMI-1"), QRect(-40, 12, 1500, 950)};
    EXPECT_EQ(windowplacement::decode(windowplacement::encode(placement)), placement);
    for (const char *bytes :
         {"", "not json", "[]", "{}", R"({"screen":"a","x":0,"y":0,"width":1500})",
          R"({"screen":"a","x":0,"y":0,"width":0,"height":900})", R"({"screen":"a","x":0,"y":0,"width":-5,"height":9})",
          R"({"screen":"a","x":0,"y":0,"width":1500,"height":9000000000})",
          R"({"screen":"a","x":"0","y":0,"width":1500,"height":900})",
          R"({"screen":7,"x":0,"y":0,"width":1500,"height":900})",
          R"({"screen":"a","x":0.5,"y":0,"width":1500,"height":900})"})
        EXPECT_EQ(windowplacement::decode(QByteArray(bytes)), std::nullopt) << bytes;
    const QByteArray longName = R"({"screen":")" + QByteArray(300, 'a') + R"(","x":0,"y":0,"width":1500,"height":900})";
    EXPECT_EQ(windowplacement::decode(longName), std::nullopt);
}

// Kept in the user's data folder, owner-only; a file that is not the hub's own is not read.
class WindowPlacementStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }
    void TearDown() override
    {
        if (m_previous.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_previous);
    }
    QString file() const { return m_data.filePath(QStringLiteral("Tavrilo/Window/geometry.json")); }

    QTemporaryDir m_data;
    QByteArray m_previous;
};

TEST_F(WindowPlacementStore, KeepsThePlacementOwnerOnly)
{
    EXPECT_EQ(windowplacement::load(), std::nullopt);
    const Placement placement{QStringLiteral("DP-1"), QRect(10, 20, 1300, 850)};
    windowplacement::save(placement);
    EXPECT_EQ(windowplacement::load(), placement);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(QFile::encodeName(m_data.filePath(QStringLiteral("Tavrilo/Window"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
}

TEST_F(WindowPlacementStore, ACorruptOrHostileFileIsIgnored)
{
    windowplacement::save({QStringLiteral("DP-1"), QRect(10, 20, 1300, 850)});
    testsupport::writeFile(file(), "{\"screen\":");
    EXPECT_EQ(windowplacement::load(), std::nullopt);
    testsupport::writeFile(file(), QByteArray(8192, ' '));
    EXPECT_EQ(windowplacement::load(), std::nullopt);

    // A link put in its place is neither followed when read nor written through.
    const QString elsewhere = m_data.filePath(QStringLiteral("elsewhere.json"));
    testsupport::writeFile(elsewhere, windowplacement::encode({QStringLiteral("DP-1"), QRect(0, 0, 1200, 800)}));
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QFile::link(elsewhere, file()));
    EXPECT_EQ(windowplacement::load(), std::nullopt);
    windowplacement::save({QStringLiteral("DP-1"), QRect(5, 5, 1400, 880)});
    EXPECT_EQ(testsupport::readFile(elsewhere),
              windowplacement::encode({QStringLiteral("DP-1"), QRect(0, 0, 1200, 800)}));

    // A folder of ours replaced by a link: nothing is read or written through it.
    const QString folder = m_data.filePath(QStringLiteral("Tavrilo/Window"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString other = m_data.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::link(other, folder));
    windowplacement::save({QStringLiteral("DP-1"), QRect(5, 5, 1400, 880)});
    EXPECT_TRUE(QDir(other).isEmpty());
    EXPECT_EQ(windowplacement::load(), std::nullopt);
}
} // namespace
