// The transcript's lines as a view reads them: after every sync the rows are the transcript's lines,
// a finished row is never changed again, the cap takes rows from the front, and the last lines a
// screen reader is given follow the rows.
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

// The transcript's text as lines; a final line feed opens no line yet.
QStringList linesOf(const ShellTranscript &transcript)
{
    QStringList lines = QString::fromUtf8(transcript.utf8()).split(u'\n');
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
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
    ShellTranscript transcript;
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The lines before the transcript's open bytes are finished: their rows never change again.
    qsizetype finished = 0;
    QObject::connect(&lines, &QAbstractItemModel::dataChanged, &lines,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         EXPECT_GE(from.row(), finished) << "a finished line changed";
                         EXPECT_EQ(to.row(), from.row());
                     });
    for (const QByteArray &message : GetParam().messages) {
        const QByteArrayView text = transcript.utf8();
        finished = text.first(text.size() - transcript.openBytes()).count('\n');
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
    ::testing::Values(LinesCase{"PlainLines", {"a\nb\n", "c", "d\n"}}, LinesCase{"ManyLinesInOneSync", {"1\n2\n3\n4"}},
                      LinesCase{"EmptyLines", {"\n\n", "x", "\n\n"}},
                      LinesCase{"ProgressRewritesTheOpenRow", {"10%", "\r20%", "\r30%\ndone", "\n"}},
                      LinesCase{"BackspaceAndEraseInLine", {"helo", "\b\blo", " world\x1b[K\n"}},
                      LinesCase{"TheOpenLineErased", {"abc", "\r\x1b[K", "x\n"}},
                      LinesCase{"ColouredLines", {"\x1b[31merror\x1b(B\x1b[m: failed\n", "\x1b[32mok\x1b[0m"}},
                      // A bar kept below the log while the log grows above it, then erased.
                      LinesCase{"BarBelowTheLog",
                                {"\x1b[1;4ra\r\n", "\x1b" "7\x1b[5;1H", "P 1%", "\x1b" "8b",
                                 "\r\n\x1b" "7\x1b[5;1HP 2%\x1b" "8", "c\r\n\r\n", "\x1b" "7\x1b[0;5r\x1b" "8\x1b[1A",
                                 "\x1b[J", "done\r\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShellLines, TheCapTakesWholeRowsFromTheFront)
{
    ShellTranscript transcript;
    ShellLines lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QByteArray chunk;
    for (int line = 0; line < 1000; ++line)
        chunk += "line " + QByteArray::number(line).rightJustified(6, '0') + '\n';
    for (int round = 0; round < 30; ++round) {
        transcript.append(chunk, kOut);
        lines.sync(transcript);
    }
    ASSERT_GT(transcript.cutBytes(), 0);
    const QString shown = rows(lines).join(u'\n') + u'\n';
    const QString kept = QString::fromUtf8(transcript.utf8());
    EXPECT_TRUE(shown.endsWith(kept.mid(kept.indexOf(u'\n') + 1)));
    EXPECT_LE(shown.toUtf8().size(), ShellTranscript::kMaximumBytes + 12);
    EXPECT_EQ(rows(lines).constLast(), QStringLiteral("line 000999"));
}

TEST(ShellLines, AStreamOfOutputThroughTheCapEndsAsItsLines)
{
    // Short messages with repeated lines and redrawn ones, synced after each, until the cap has cut
    // well into the text: the rows stay the transcript's lines, a partly cut first line kept whole.
    ShellTranscript transcript;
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
        QByteArray bytes = ("line " + QByteArray::number(message % 7) + ' ').repeated(message % 5 + 1);
        if (message % 3 == 0)
            bytes += '\n';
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
    ShellTranscript transcript;
    ShellLines lines;
    transcript.append("photo\xE2\x80\xAEgnp.exe\nnotes\xE2\x81\xA6", kOut);
    lines.sync(transcript);
    EXPECT_EQ(rows(lines), (QStringList{QStringLiteral("photo<U+202E>gnp.exe"), QStringLiteral("notes<U+2066>")}));
    EXPECT_EQ(lines.lastLines(), QStringLiteral("photo<U+202E>gnp.exe\nnotes<U+2066>"));
}

// A line of a megabyte arriving at once (a minified file printed whole) is shown in rows of at most
// textbreaks::kRowUnits units that join to the line as the transcript keeps it; while it grows
// only its last rows change, and once finished its rows stay as they are.
TEST(ShellLines, ALongLineIsShownInBoundedRows)
{
    ShellTranscript transcript;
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

    // Finished, the line's rows stay as they are, and the next line is a row of its own.
    transcript.append("\n$ ", kOut);
    lines.sync(transcript);
    const QStringList finished = rows(lines).mid(0, lines.rowCount() - 1);
    EXPECT_EQ(rows(lines).constLast(), QStringLiteral("$ "));
    transcript.append("ls\n", kOut);
    lines.sync(transcript);
    EXPECT_EQ(rows(lines).mid(0, finished.size()), finished);
    transcript.append("$ ", kOut);
    lines.sync(transcript);

    // A line of words ends its rows after a space.
    transcript.append(QByteArray("word ").repeated(2000) + '\n', kOut);
    lines.sync(transcript);
    const QStringList words = rows(lines).mid(finished.size() + 1);
    EXPECT_EQ(words.join(QString()), QStringLiteral("$ ") + QStringLiteral("word ").repeated(2000));
    EXPECT_EQ(words.size(), 5);
    for (const QString &row : words)
        EXPECT_TRUE(row.endsWith(u' ') && row.size() <= textbreaks::kRowUnits);
}
} // namespace
