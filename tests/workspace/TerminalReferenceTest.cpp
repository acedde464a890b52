// The transcript of real programs' output, recorded through a pseudo-terminal of 100 columns
// (terminal/record.sh), against what a reference terminal shows of the same bytes: its history and
// its screen, the rows it wrapped joined again.

#include "workspace/ShellTranscript.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include <vterm.h>

namespace
{
constexpr int kColumns = 100;
constexpr int kRows = 30;
constexpr quint8 kOut = 1;

QByteArray recorded(const char *name)
{
    QFile file(QStringLiteral(HUB_TERMINAL_LOGS "/%1.log").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One row of cells as text; whether its last column holds a character (the row goes on on the next).
std::pair<QString, bool> rowText(int columns, const VTermScreenCell *cells)
{
    QString text;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell &cell = cells[column];
        if (cell.chars[0] == uint32_t(-1))
            continue; // the right half of a wide character
        if (cell.chars[0] == 0)
            text += QLatin1Char(' ');
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    }
    return {text, columns > 0 && cells[columns - 1].chars[0] != 0};
}

struct Rows
{
    QStringList lines;
    bool continues = false;

    void add(const std::pair<QString, bool> &row)
    {
        if (continues && !lines.isEmpty())
            lines.last() += row.first;
        else
            lines += row.first;
        continues = row.second;
    }
};

int pushLine(int columns, const VTermScreenCell *cells, void *user)
{
    static_cast<Rows *>(user)->add(rowText(columns, cells));
    return 1;
}

// Lines without trailing blanks, tabs expanded, without empty lines at the end.
QStringList tidy(QStringList lines)
{
    for (QString &line : lines) {
        QString expanded;
        for (QChar c : line) {
            if (c == QLatin1Char('\t'))
                expanded += QString(8 - expanded.size() % 8, QLatin1Char(' '));
            else
                expanded += c;
        }
        while (expanded.endsWith(QLatin1Char(' ')))
            expanded.chop(1);
        line = expanded;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The transcript keeps the letters that a line-drawing set would show as box glyphs: it switches no
// character sets. The reference's glyphs are read back as those letters.
QString lineDrawingAsLetters(QString line)
{
    static const std::pair<char16_t, char> glyphs[] = {{u'\u250C', 'l'}, {u'\u2500', 'q'}, {u'\u2510', 'k'},
                                                       {u'\u2518', 'j'}, {u'\u2514', 'm'}, {u'\u2502', 'x'}};
    for (const auto &[glyph, letter] : glyphs)
        line.replace(QChar(glyph), QLatin1Char(letter));
    return line;
}

// The reference terminal's history and screen after `bytes`. A bar on the bottom row, below the
// row the cursor is on, is read right after the log's last line: the blank rows between them are the
// terminal's height, which the transcript does not have.
QStringList referenceTerminal(const QByteArray &bytes)
{
    VTerm *terminal = vterm_new(kRows, kColumns);
    vterm_set_utf8(terminal, 1);
    VTermScreen *screen = vterm_obtain_screen(terminal);
    Rows rows;
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, &rows);
    vterm_screen_reset(screen, 1);
    vterm_input_write(terminal, bytes.constData(), size_t(bytes.size()));
    std::vector<VTermScreenCell> cells(kColumns);
    std::vector<std::pair<QString, bool>> screenRows;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column)
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cells[size_t(column)]);
        screenRows.push_back(rowText(kColumns, cells.data()));
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
    const auto blank = [](const std::pair<QString, bool> &row) { return row.first.trimmed().isEmpty(); };
    if (!blank(screenRows.back()))
        screenRows.erase(std::remove_if(screenRows.begin() + cursor.row + 1, screenRows.end() - 1, blank),
                         screenRows.end() - 1);
    for (const auto &row : screenRows)
        rows.add(row);
    vterm_free(terminal);
    for (QString &line : rows.lines)
        line = lineDrawingAsLetters(line);
    return tidy(rows.lines);
}

QStringList linesOf(const ShellTranscript &transcript)
{
    return tidy(QString::fromUtf8(transcript.utf8()).split(QLatin1Char('\n')));
}

// Appends the bytes from `at` up to `to`, in one message or, with `cuts`, in messages of random
// sizes.
void feed(ShellTranscript &transcript, const QByteArray &bytes, qsizetype &at, qsizetype to, QRandomGenerator *cuts)
{
    while (at < to) {
        const qsizetype size = std::min<qsizetype>(cuts ? cuts->bounded(1, 40) : to - at, to - at);
        transcript.append(QByteArrayView(bytes).sliced(at, size), kOut);
        at += size;
    }
}

QStringList transcriptOf(const QByteArray &bytes, QRandomGenerator *cuts)
{
    ShellTranscript transcript;
    qsizetype at = 0;
    feed(transcript, bytes, at, bytes.size(), cuts);
    return linesOf(transcript);
}

// A test name for a log: its file name without the dashes a test name cannot hold.
std::string logName(const ::testing::TestParamInfo<const char *> &info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class ReferenceTerminal : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ReferenceTerminal, TranscriptReadsAsTheTerminalShowedIt)
{
    const QByteArray bytes = recorded(GetParam());
    ASSERT_FALSE(bytes.isEmpty());
    const QStringList want = referenceTerminal(bytes);
    EXPECT_EQ(transcriptOf(bytes, nullptr).join(QLatin1Char('\n')).toStdString(),
              want.join(QLatin1Char('\n')).toStdString());
    // The same bytes in messages cut anywhere, characters and sequences split between them.
    QRandomGenerator random(20261211);
    for (int round = 0; round < 20; ++round)
        ASSERT_EQ(transcriptOf(bytes, &random), want) << "round " << round;
}

INSTANTIATE_TEST_SUITE_P(Recorded, ReferenceTerminal,
                         ::testing::Values("colours", "progress", "spinner", "edited", "apt-install", "apt-purge"),
                         logName);

// A package manager's run: its log scrolls in a region above the bottom row, where it redraws its
// bar after each step (the cursor saved, moved below the region, restored). Wherever the bar has just
// been drawn the transcript is the terminal's log and then the bar's latest state, once; at the end,
// the region reset and the bar erased, the log alone.
class ProgressBarBelowTheLog : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ProgressBarBelowTheLog, IsKeptOnceAfterTheLogAsTheTerminalShowsIt)
{
    const QByteArray bytes = recorded(GetParam());
    ASSERT_FALSE(bytes.isEmpty());
    const QByteArray restoreCursor = "\x1b"
                                     "8";
    std::vector<std::pair<qsizetype, QStringList>> checkpoints;
    for (qsizetype at = bytes.indexOf(restoreCursor); at >= 0; at = bytes.indexOf(restoreCursor, at + 1))
        checkpoints.emplace_back(at + restoreCursor.size(), referenceTerminal(bytes.first(at + restoreCursor.size())));
    checkpoints.emplace_back(bytes.size(), referenceTerminal(bytes));
    ASSERT_GT(checkpoints.size(), 20U);

    const auto isBar = [](const QString &line) { return line.startsWith(QStringLiteral("Progress: [")); };
    QRandomGenerator random(20261212);
    for (int round = 0; round < 20; ++round) {
        ShellTranscript transcript;
        qsizetype at = 0;
        for (const auto &[to, want] : checkpoints) {
            feed(transcript, bytes, at, to, round == 0 ? nullptr : &random);
            const QStringList lines = linesOf(transcript);
            ASSERT_EQ(lines.join(QLatin1Char('\n')).toStdString(), want.join(QLatin1Char('\n')).toStdString())
                << "round " << round << ", after byte " << to;
            const auto bars = std::count_if(lines.begin(), lines.end(), isBar);
            if (to == bytes.size()) {
                ASSERT_EQ(bars, 0);
            } else if (bars > 0) {
                ASSERT_TRUE(bars == 1 && isBar(lines.last())) << "after byte " << to;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, ProgressBarBelowTheLog, ::testing::Values("apt-install", "apt-purge"), logName);

// The proof command's echo is wrapped by the terminal at 100 columns; its marker never joins the
// digits across the wrap, and only the command's output carries the marker.
TEST(ReferenceTerminal, EchoedProofMarkerIsNeverJoined)
{
    const QStringList lines = transcriptOf(recorded("edited"), nullptr);
    const QString marker = QStringLiteral("TAVRILO_SHELL_PROOF_0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(lines.join(QLatin1Char('\n')).count(marker), 1);
    EXPECT_TRUE(lines.contains(marker));
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("TAVRILO_SHELL_PROOF_ 0123456789ABCDEF")));
}
} // namespace
