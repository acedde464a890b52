// What a path typed into the window's own chooser leads to: a folder shown, a choice, or the sentence
// that says why neither.
#include "ui/window/ChooserLocation.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Checks ChooserLocation::of against a table of typed paths. Each case runs in a fresh temporary
// folder holding home/code, project/src, a text file and a named pipe. The case's placeholders are
// swapped for that folder both before the call and in the expected results. The home folder passed
// to of() lies inside the temporary folder, so the "~" cases never reach the real home. Each row
// fixes five results at once: shows, chooses, path, url and problem.
struct LocationCase
{
    const char *name;
    QString typed;    // "<root>" stands for the test's folder
    QString shown;    // the folder shown, under the test's folder
    bool foldersOnly;
    // In the table, shows and chooses are never both true. A folder other than the one shown is
    // shown, while the shown folder itself (when only folders are chosen) or a document is chosen.
    bool shows;
    bool chooses;
    QString path;     // the path read, under the test's folder; empty: none
    QString problem;  // "<path>" stands for the path read
};

// Makes gtest name a failing parameter by its case name instead of printing the struct's bytes.
void PrintTo(const LocationCase &c, std::ostream *os)
{
    *os << c.name;
}

class TypedLocation : public ::testing::TestWithParam<LocationCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("home/code")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("project/src")));
        testsupport::writeFile(m_root.filePath(QStringLiteral("project/notes.txt")), "notes\n");
        // A FIFO is neither a regular file nor a directory, which gives the APipeIsNeither case
        // its third kind of entry; mkfifo returns 0 on success.
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_root.filePath(QStringLiteral("project/pipe"))).constData(), 0600), 0);
    }
    // Replaces every "<root>" with the temporary folder's path. A string without the mark, such as
    // "src" or "~/code", passes through unchanged and so stays relative for of() to resolve.
    QString under(QString text) const { return text.replace(QStringLiteral("<root>"), m_root.path()); }

    QTemporaryDir m_root;
};

TEST_P(TypedLocation, LeadsToAFolderAChoiceOrASentence)
{
    const LocationCase &c = GetParam();
    const ChooserLocation got = ChooserLocation::of(under(c.typed), under(c.shown), c.foldersOnly,
                                                    m_root.filePath(QStringLiteral("home")));
    const QString path = under(c.path);
    EXPECT_EQ(got.shows, c.shows);
    EXPECT_EQ(got.chooses, c.chooses);
    EXPECT_EQ(got.path, path);
    // A case that neither shows nor chooses expects an empty QUrl even when a path was read, as
    // AFileIsNoFolder does.
    EXPECT_EQ(got.url, c.shows || c.chooses ? QUrl::fromLocalFile(path) : QUrl());
    // The problem is copied before replace because the parameter is const; an empty problem stays
    // empty.
    EXPECT_EQ(got.problem, QString(c.problem).replace(QStringLiteral("<path>"), path));
}

// The folder shown in every row, so relative typed paths such as "src" or "notes.txt" resolve
// under project.
const QString kProject = QStringLiteral("<root>/project");

// The expected paths show the path read without a trailing slash or "..", so "<root>/project/" and
// "<root>/project/src/.." both read as kProject.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedLocation,
    ::testing::Values(
        LocationCase{"NothingTyped", QString(), kProject, true, false, false, QString(), QString()},
        LocationCase{"AnotherFolderIsShown", QStringLiteral("<root>/project/src"), kProject, true, true, false,
                     QStringLiteral("<root>/project/src"), QString()},
        LocationCase{"TheFolderShownIsChosen", QStringLiteral("<root>/project/"), kProject, true, false, true,
                     kProject, QString()},
        LocationCase{"TheFolderShownByAnotherPathIsChosen", QStringLiteral("<root>/project/src/.."), kProject, true,
                     false, true, kProject, QString()},
        LocationCase{"ChoosingDocumentsTheFolderShownIsShown", kProject, kProject, false, true, false, kProject,
                     QString()},
        LocationCase{"RelativeToTheFolderShown", QStringLiteral("src"), kProject, true, true, false,
                     QStringLiteral("<root>/project/src"), QString()},
        LocationCase{"FromTheHomeFolder", QStringLiteral("~/code"), kProject, true, true, false,
                     QStringLiteral("<root>/home/code"), QString()},
        LocationCase{"TheHomeFolderItself", QStringLiteral("~"), kProject, true, true, false,
                     QStringLiteral("<root>/home"), QString()},
        LocationCase{"ADocumentIsChosen", QStringLiteral("notes.txt"), kProject, false, false, true,
                     QStringLiteral("<root>/project/notes.txt"), QString()},
        LocationCase{"AFileIsNoFolder", QStringLiteral("notes.txt"), kProject, true, false, false,
                     QStringLiteral("<root>/project/notes.txt"),
                     QStringLiteral("\u201C<path>\u201D is a file, not a folder.")},
        LocationCase{"APipeIsNeither", QStringLiteral("pipe"), kProject, false, false, false,
                     QStringLiteral("<root>/project/pipe"),
                     QStringLiteral("\u201C<path>\u201D is neither a folder nor a file.")},
        LocationCase{"NoSuchFolder", QStringLiteral("<root>/gone"), kProject, true, false, false,
                     QStringLiteral("<root>/gone"), QStringLiteral("There is no folder \u201C<path>\u201D.")},
        LocationCase{"NoSuchFileOrFolder", QStringLiteral("gone.txt"), kProject, false, false, false,
                     QStringLiteral("<root>/project/gone.txt"),
                     QStringLiteral("There is no file or folder \u201C<path>\u201D.")}),
    [](const auto &info) { return std::string(info.param.name); });

// A name from the disk in the sentence is shown by the rules for file names: its line break a mark.
TEST(TypedLocationSentence, ShowsALineBreakInThePathAsAMark)
{
    // The missing path holds a line feed, which the expected sentence shows as <U+000A> inside the
    // quotes, with the rest of the path as typed.
    const ChooserLocation got =
        ChooserLocation::of(QStringLiteral("/nowhere/two\nlines"), QStringLiteral("/"), true, QStringLiteral("/home"));
    EXPECT_EQ(got.problem, QStringLiteral("There is no folder \u201C/nowhere/two<U+000A>lines\u201D."));
}
} // namespace
