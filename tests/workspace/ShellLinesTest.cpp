// The transcript's lines as a view reads them: after every sync the rows are the transcript's lines,
// a finished row is never changed again, the cap takes rows from the front, and the last lines a
// screen reader is given follow the rows.
#include "terminal/LocalScreen.h"
#include "workspace/ShellLines.h"

#include "core/TextBreaks.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr quint8 kOut = 1;

QStringList rows(const ShellLines &lines)
{
    QStringList out;
    for (int row = 0; row < lines.rowCount(); ++row)
        out.append(lines.data(lines.index(row), ShellLines::TextRole).toString());
    return out;
}

// The transcript's text as lines; an empty transcript has none.
QStringList linesOf(const ShellTranscript &transcript)
{
    const QByteArray text = transcript.utf8();
    return text.isEmpty() ? QStringList() : QString::fromUtf8(text).split(u'\n');
}

struct LinesCase
{
    const char *name;
    std::vector<QByteArray> messages; // a sync after each
};

class ShellLinesSync : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(ShellLinesSync, RowsAreTheTranscriptsLinesAndOnlyTheOpenOnesChange)
{
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The finished lines' rows never change again.
    qsizetype finished = 0;
    QObject::connect(&lines, &QAbstractItemModel::dataChanged, &lines,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         EXPECT_GE(from.row(), finished) << "a finished line changed";
                         EXPECT_EQ(to.row(), from.row());
                     });
    for (const QByteArray &message : GetParam().messages) {
        finished = transcript.finished().count('\n');
        transcript.append(message, kOut);
        lines.sync(transcript);
        ASSERT_EQ(rows(lines), linesOf(transcript)) << "after " << message.toStdString();
        // What a screen reader is given follows the rows, the open ones rewritten in place too.
        const QStringList shown = rows(lines);
        EXPECT_EQ(lines.lastLines(), shown.mid(std::max<qsizetype>(0, shown.size() - 3)).join(u'\n'))
            << "after " << message.toStdString();
    }
    lines.clear();
    EXPECT_EQ(lines.rowCount(), 0);
    EXPECT_TRUE(lines.lastLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Output, ShellLinesSync,
    ::testing::Values(LinesCase{"PlainLines", {"a\r\nb\r\n", "c", "d\r\n"}},
                      LinesCase{"ManyLinesInOneSync", {"1\r\n2\r\n3\r\n4"}},
                      LinesCase{"EmptyLines", {"\r\n\r\n", "x", "\r\n\r\n"}},
                      LinesCase{"ProgressRewritesTheOpenRow", {"10%", "\r20%", "\r30%\r\ndone", "\r\n"}},
                      LinesCase{"BackspaceAndEraseInLine", {"helo", "\blo", " world\x1b[K\r\n"}},
                      LinesCase{"TheOpenLineErased", {"abc", "\r\x1b[K", "x\r\n"}},
                      LinesCase{"ColouredLines", {"\x1b[31merror\x1b(B\x1b[m: failed\r\n", "\x1b[32mok\x1b[0m"}},
                      // Lines past the screen's height leave it: finished, while the screen's rows
                      // above the cursor are rewritten, then erased.
                      LinesCase{"LinesScrollOffWhileBarsAreRedrawnAboveTheCursor",
                                {QByteArray("log\r\n").repeated(40), "a 1%\r\nb 1%\r\n",
                                 "\x1b[2A\x1b[2Ka 50%\r\n\x1b[2Kb 50%\r\n", QByteArray("log\r\n").repeated(3),
                                 "\x1b[5A\x1b[J", "done\r\n"}},
                      // A line wrapped across the top of the screen, its first rows in the history.
                      LinesCase{"AWrappedLineAcrossTheTopOfTheScreen",
                                {QByteArray("x\r\n").repeated(29), QByteArray(150, 'w'), QByteArray(100, 'v'), "\r\n"}},
                      LinesCase{"AFullScreenProgramComesAndGoes",
                                {"$ less f\r\n", "\x1b[?1049h" + QByteArray("page\r\n").repeated(40),
                                 "\x1b[?1049l\r$ "}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShellLines, TheCapTakesWholeRowsFromTheFront)
{
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QByteArray chunk;
    for (int line = 0; line < 1000; ++line)
        chunk += "line " + QByteArray::number(line).rightJustified(6, '0') + "\r\n";
    for (int round = 0; round < 30; ++round) {
        transcript.append(chunk, kOut);
        lines.sync(transcript);
    }
    ASSERT_GT(transcript.cutBytes(), 0);
    const QString shown = rows(lines).join(u'\n');
    const QString kept = QString::fromUtf8(transcript.utf8());
    EXPECT_TRUE(shown.endsWith(kept.mid(kept.indexOf(u'\n') + 1)));
    EXPECT_LE(shown.toUtf8().size(), ShellTranscript::kMaximumBytes + 12);
    EXPECT_EQ(rows(lines).constLast(), QStringLiteral("line 000999"));
}

TEST(ShellLines, AStreamOfOutputThroughTheCapEndsAsItsLines)
{
    // Short messages with repeated lines and redrawn ones, synced after each, until the cap has cut
    // well into the text: the rows stay the transcript's lines, a partly cut first line kept whole.
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto check = [&](int message) {
        const QStringList want = linesOf(transcript);
        const QStringList got = rows(lines);
        ASSERT_EQ(got.size(), want.size()) << message;
        EXPECT_TRUE(got.constFirst().endsWith(want.constFirst())) << message;
        EXPECT_EQ(got.mid(1), want.mid(1)) << message;
    };
    for (int message = 0; transcript.cutBytes() < ShellTranscript::kMaximumBytes / 2; ++message) {
        QByteArray bytes = ("line " + QByteArray::number(message % 7) + ' ').repeated(4 * (message % 5 + 1));
        if (message % 3 == 0)
            bytes += "\r\n";
        if (message % 13 == 0)
            bytes += "\rredrawn ";
        transcript.append(bytes, kOut);
        lines.sync(transcript);
        if (message % 251 == 0) {
            ASSERT_NO_FATAL_FAILURE(check(message));
        }
    }
    check(-1);
}

// A file whose name holds a right-to-left override reads as another type where the override is
// obeyed: "photo<U+202E>gnp.exe" would read "photoexe.png". Its row shows the control, finished
// or open.
TEST(ShellLines, ADirectionControlIsShownInItsRow)
{
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    transcript.append("photo\xE2\x80\xAEgnp.exe\r\nnotes\xE2\x81\xA6", kOut);
    lines.sync(transcript);
    EXPECT_EQ(rows(lines), (QStringList{QStringLiteral("photo<U+202E>gnp.exe"), QStringLiteral("notes<U+2066>")}));
    EXPECT_EQ(lines.lastLines(), QStringLiteral("photo<U+202E>gnp.exe\nnotes<U+2066>"));
}

// A line of a megabyte arriving at once (a minified file printed whole) is shown in rows of at most
// textbreaks::kRowUnits units that join to the line as the transcript keeps it; while it grows
// only its last rows change, and once finished (its last row off the screen) its rows stay as they
// are.
TEST(ShellLines, ALongLineIsShownInBoundedRows)
{
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QByteArray minified = QByteArray("var a=1;function f(b){return b+a}").repeated(2000).left(64 * 1024);
    int firstChanged = -1;
    QObject::connect(&lines, &QAbstractItemModel::dataChanged, &lines,
                     [&](const QModelIndex &from) { firstChanged = from.row(); });
    for (int message = 0; message < 16; ++message) {
        firstChanged = -1;
        const int before = lines.rowCount();
        transcript.append(minified, kOut);
        lines.sync(transcript);
        const QStringList got = rows(lines);
        ASSERT_EQ(got.join(QString()), QString::fromUtf8(transcript.utf8())) << message;
        for (const QString &row : got)
            ASSERT_LE(row.size(), textbreaks::kRowUnits);
        // Before the cap cuts it, the line only grows: at most its last row changes.
        if (transcript.cutBytes() == 0 && firstChanged >= 0) {
            EXPECT_GE(firstChanged, before - 1) << message;
        }
    }
    EXPECT_GT(transcript.cutBytes(), 0);
    EXPECT_GE(lines.rowCount(), ShellTranscript::kMaximumBytes / textbreaks::kRowUnits);

    // Once its last row has left the screen the line is finished: its rows stay as they are while the
    // output goes on, and the next lines are rows of their own.
    transcript.append("\r\n" + QByteArray("$ ls\r\n").repeated(ShellTranscript::kRows), kOut);
    lines.sync(transcript);
    const qsizetype lineRows = rows(lines).indexOf(QStringLiteral("$ ls"));
    ASSERT_GT(lineRows, 0);
    const QStringList finished = rows(lines).mid(0, lineRows);
    transcript.append("$ ls\r\n$ ", kOut);
    lines.sync(transcript);
    EXPECT_EQ(rows(lines).mid(0, lineRows), finished);
    EXPECT_EQ(rows(lines).constLast(), QStringLiteral("$"));

    // A line of words ends its rows after a space; the line's own trailing space goes.
    transcript.append(QByteArray("word ").repeated(2000) + "\r\n", kOut);
    lines.sync(transcript);
    const QStringList words = rows(lines).mid(rows(lines).lastIndexOf(QStringLiteral("$ ls")) + 1);
    EXPECT_EQ(words.join(QString()), QStringLiteral("$ ") + QStringLiteral("word ").repeated(2000).chopped(1));
    EXPECT_EQ(words.size(), 5);
    for (const QString &row : words.mid(0, 4))
        EXPECT_TRUE(row.endsWith(u' ') && row.size() <= textbreaks::kRowUnits);
}
} // namespace
