#include "platform/TextAntialiasing.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

using textantialiasing::SubpixelOrder;

namespace
{
struct ModeCase
{
    const char *name;
    SubpixelOrder xResource;
    SubpixelOrder fontconfig;
    bool environmentSet;
    const char *mode; // "" leaves Qt Quick its own choice
};

TEST(TextAntialiasing, FollowsTheDesktopsSubpixelOrder)
{
    const ModeCase cases[] = {
        {"a virtual or remote screen says nothing", SubpixelOrder::unknown, SubpixelOrder::unknown, false, "gray"},
        {"greyscale desktop", SubpixelOrder::none, SubpixelOrder::unknown, false, "gray"},
        {"greyscale in fontconfig alone", SubpixelOrder::unknown, SubpixelOrder::none, false, "gray"},
        {"lcd screen, rgb", SubpixelOrder::rgb, SubpixelOrder::unknown, false, ""},
        {"lcd screen, bgr", SubpixelOrder::bgr, SubpixelOrder::unknown, false, ""},
        {"vertical stripes", SubpixelOrder::vrgb, SubpixelOrder::unknown, false, ""},
        {"vertical stripes, bgr", SubpixelOrder::vbgr, SubpixelOrder::unknown, false, ""},
        {"fontconfig alone names an order", SubpixelOrder::unknown, SubpixelOrder::rgb, false, ""},
        {"the X resource overrides fontconfig's order", SubpixelOrder::none, SubpixelOrder::rgb, false, "gray"},
        {"the X resource's order overrides fontconfig's none", SubpixelOrder::bgr, SubpixelOrder::none, false, ""},
        {"the environment wins over none", SubpixelOrder::none, SubpixelOrder::none, true, ""},
        {"the environment wins over unknown", SubpixelOrder::unknown, SubpixelOrder::unknown, true, ""},
    };
    for (const ModeCase &c : cases)
        EXPECT_EQ(textantialiasing::distanceFieldMode(c.xResource, c.fontconfig, c.environmentSet),
                  QByteArray(c.mode))
            << c.name;
}

TEST(TextAntialiasing, ReadsXftRgbaFromTheResourceString)
{
    const struct
    {
        const char *resources;
        SubpixelOrder order;
    } cases[] = {
        {"", SubpixelOrder::unknown},
        {"Xft.dpi:\t96\nXft.antialias:\t1\n", SubpixelOrder::unknown},
        {"Xft.dpi:\t96\nXft.rgba:\trgb\nXft.hinting:\t1\n", SubpixelOrder::rgb},
        {"Xft.rgba: bgr", SubpixelOrder::bgr},
        {"Xft.rgba:\tvrgb\n", SubpixelOrder::vrgb},
        {"Xft.rgba:\tVBGR\n", SubpixelOrder::vbgr},
        {"Xft.rgba:\tnone\n", SubpixelOrder::none},
        {"Xft.rgba:\tsomething\n", SubpixelOrder::unknown},
        // Another program's resource that merely ends alike is not the desktop's.
        {"MyXft.rgba:\trgb\n", SubpixelOrder::unknown},
        {"Xft.rgba:\trgb\nXft.rgba:\tnone\n", SubpixelOrder::none},
        {"Xft.rgba", SubpixelOrder::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textantialiasing::xftRgba(c.resources), c.order) << c.resources;
}

TEST(TextAntialiasing, ReadsFontconfigsRgba)
{
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_UNKNOWN), SubpixelOrder::unknown);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_RGB), SubpixelOrder::rgb);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_BGR), SubpixelOrder::bgr);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_VRGB), SubpixelOrder::vrgb);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_VBGR), SubpixelOrder::vbgr);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_NONE), SubpixelOrder::none);
    EXPECT_EQ(textantialiasing::fontconfigRgba(42), SubpixelOrder::unknown);
}

// The variable is the process's own; each case puts it back as it found it.
class EnvironmentGuard
{
public:
    EnvironmentGuard() : m_had(qEnvironmentVariableIsSet(kName)), m_value(qgetenv(kName)) {}
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(kName, m_value);
        else
            qunsetenv(kName);
    }
    static constexpr const char *kName = "QSG_DISTANCEFIELD_ANTIALIASING";

private:
    bool m_had;
    QByteArray m_value;
};

TEST(TextAntialiasing, AnExplicitSettingIsLeftAsItIs)
{
    EnvironmentGuard guard;
    qputenv(EnvironmentGuard::kName, "subpixel");
    EXPECT_TRUE(textantialiasing::followDesktop().isEmpty());
    EXPECT_EQ(qgetenv(EnvironmentGuard::kName), QByteArray("subpixel"));
    textantialiasing::forgetOnceRead();
    EXPECT_EQ(qgetenv(EnvironmentGuard::kName), QByteArray("subpixel"));
}

TEST(TextAntialiasing, TheModeDecidedIsTheOneSet)
{
    EnvironmentGuard guard;
    qunsetenv(EnvironmentGuard::kName);
    // Without an X server the desktop's hint is fontconfig's alone, which depends on the machine.
    const QByteArray mode = textantialiasing::followDesktop();
    EXPECT_EQ(qgetenv(EnvironmentGuard::kName), mode);
    // Taken back once read, so that the processes the hub starts do not inherit it.
    textantialiasing::forgetOnceRead();
    EXPECT_FALSE(qEnvironmentVariableIsSet(EnvironmentGuard::kName));
}
} // namespace
