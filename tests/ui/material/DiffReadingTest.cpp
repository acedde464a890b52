// A unified diff as a screen reader reads it: each line says whether it was added or removed and
// its line number, a hunk's header the lines it covers, and the file's own header as it stands.
#include "ui/material/DiffReading.h"

#include <gtest/gtest.h>

namespace
{
struct ReadingCase
{
    const char *name;
    QString diff;
    QString reading;
};

void PrintTo(const ReadingCase &c, std::ostream *os)
{
    *os << c.name;
}

class DiffReadingTable : public ::testing::TestWithParam<ReadingCase>
{
};

TEST_P(DiffReadingTable, SpeaksEachLine)
{
    EXPECT_EQ(diffreading::read(GetParam().diff).text, GetParam().reading);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiffReadingTable,
    ::testing::Values(
        ReadingCase{"Empty", QString(), QString()},
        ReadingCase{"AFileWithOneHunk",
                    QStringLiteral("diff --git a/app.txt b/app.txt\n--- a/app.txt\n+++ b/app.txt\n"
                                   "@@ -1,2 +1,2 @@\n one\n-two\n+three\n"),
                    QStringLiteral("diff --git a/app.txt b/app.txt\n--- a/app.txt\n+++ b/app.txt\n"
                                   "Hunk, old lines 1 to 2, new lines 1 to 2\nline 1: one\nremoved, line 2: two\n"
                                   "added, line 2: three")},
        // The numbers go on in each side: a kept line moves both, an added or removed one its own.
        ReadingCase{"NumbersFollowEachSide",
                    QStringLiteral("@@ -10,3 +20,4 @@ def load(path):\n-a\n+b\n+c\n d\n-e\n+f\n"),
                    QStringLiteral("Hunk, old lines 10 to 12, new lines 20 to 23: def load(path):\n"
                                   "removed, line 10: a\nadded, line 20: b\nadded, line 21: c\nline 22: d\n"
                                   "removed, line 12: e\nadded, line 23: f")},
        ReadingCase{"OneLineAndNoLines", QStringLiteral("@@ -3 +2,0 @@\n-gone"),
                    QStringLiteral("Hunk, old line 3, no new lines\nremoved, line 3: gone")},
        ReadingCase{"NoNewlineAtTheEnd", QStringLiteral("@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b"),
                    QStringLiteral("Hunk, old line 1, new line 1\nremoved, line 1: a\nNo newline at end of file\n"
                                   "added, line 1: b")},
        // After its counted lines the hunk is over: the next file's "+++" is no added line.
        ReadingCase{"TheNextFilesHeaderAfterAHunk",
                    QStringLiteral("@@ -1 +1 @@\n-a\n+b\n--- a/next\n+++ b/next\n"),
                    QStringLiteral("Hunk, old line 1, new line 1\nremoved, line 1: a\nadded, line 1: b\n--- a/next\n"
                                   "+++ b/next")},
        ReadingCase{"AnEmptyKeptLineAndCarriageReturns", QStringLiteral("@@ -1,2 +1,2 @@\r\n\r\n x\r\n"),
                    QStringLiteral("Hunk, old lines 1 to 2, new lines 1 to 2\nline 1: \nline 2: x")},
        // Controls in a line are shown, as the rows show them.
        ReadingCase{"ControlsShown", QStringLiteral("@@ -0,0 +1 @@\n+photo\u202Egnp.exe"),
                    QStringLiteral("Hunk, no old lines, new line 1\nadded, line 1: photo<U+202E>gnp.exe")}),
    [](const auto &info) { return std::string(info.param.name); });

// Each line of the reading knows the line of the diff it reads, for the rows the caret is on.
TEST(DiffReadingLines, MapTheReadingToTheDiff)
{
    const QString diff = QStringLiteral("@@ -1 +1 @@\n-a\n+b");
    const diffreading::Reading reading = diffreading::read(diff);
    ASSERT_EQ(reading.lines.size(), 3u);
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const diffreading::Line &read = reading.lines[size_t(line)];
        EXPECT_EQ(reading.lineAt(read.spoken), line);
        EXPECT_EQ(reading.lineAt(reading.spokenEnd(line)), line);
        EXPECT_EQ(reading.text.sliced(read.spoken, reading.spokenEnd(line) - read.spoken),
                  reading.text.split(u'\n')[line]);
    }
    EXPECT_EQ(diff.sliced(reading.lines[1].source, reading.lines[1].sourceEnd - reading.lines[1].source),
              QStringLiteral("-a"));
    EXPECT_EQ(reading.spokenEnd(2), reading.text.size());
}
} // namespace
