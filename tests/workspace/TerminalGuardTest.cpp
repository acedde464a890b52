// What libvterm 0.1.4 cannot take, beyond the sequences of the screen's table (TerminalScreenTest):
// a repeat after a mark whose place depends on the cuts, a region or a cursor that a smaller screen
// leaves behind, a screen too small, a write too long for its stack, and a sample of the fuzz
// program's cases. The transcript goes on.
#include "TerminalGrammar.h"
#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <gtest/gtest.h>

namespace
{
constexpr quint8 kOut = 1;

const QByteArray kAcute = "\xCC\x81";

// A mark after a character that reached the row's end, in the next run of text: libvterm draws the
// mark alone on the next row (where it is joined depends on how the output was cut), and has nothing
// with a width to repeat.
TEST(TerminalGuardRepeat, AfterAMarkAtTheRowsEndNothingIsRepeated)
{
    const QByteArray output = "abcdefghij" + kAcute + "\x1b[bok";
    for (const bool byteByByte : {false, true}) {
        ShellTranscript transcript(LocalScreen::factory());
        transcript.resize(10, 4);
        if (byteByByte) {
            for (const char byte : output)
                transcript.append(QByteArrayView(&byte, 1), kOut);
        } else {
            transcript.append(output, kOut);
        }
        EXPECT_TRUE(transcript.utf8().startsWith("abcdefghij")) << transcript.utf8().constData();
        EXPECT_TRUE(transcript.utf8().endsWith("ok")) << transcript.utf8().constData();
    }
}

// A scroll region, or left and right margins, that a smaller screen would leave off it: the next
// scroll there moved libvterm's rows by a negative count. They are reset, the cursor left in place.
TEST(TerminalGuardResize, ARegionTheNewSizeCannotHoldIsReset)
{
    // Asked in 7-bit controls and answered in 8-bit ones after a program switched to them (S8C1T).
    for (const QByteArray &controls : {QByteArray(), QByteArray("\x1b G")}) {
        ShellTranscript transcript(LocalScreen::factory());
        transcript.resize(20, 10);
        transcript.append(controls + "\x1b[7;10r\x1b[8;1Hlog", kOut);
        transcript.resize(20, 4);
        transcript.append("\r\n1\r\n2\r\n3\r\n4\x1bM\x1b[L\x1b[M\x1b[S\x1b[Tend", kOut);
        EXPECT_TRUE(transcript.utf8().contains("log\n1\n")) << transcript.utf8().constData();
        EXPECT_TRUE(transcript.utf8().contains("end")) << transcript.utf8().constData();
    }

    ShellTranscript margins(LocalScreen::factory());
    margins.resize(20, 4);
    margins.append("\x1b[?69h\x1b[12;20s\x1b[1;15Habc", kOut);
    margins.resize(8, 4);
    margins.append("\x1b[1;1Hxy\x1b[2@\x1b[P\x1b[5X\x1b[S\r\n\r\n\r\n\r\nz", kOut);
    EXPECT_TRUE(margins.utf8().endsWith("z")) << margins.utf8().constData();

    // Text below the cursor: libvterm pushes rows off the top for it, and the cursor up with them,
    // past the first row.
    ShellTranscript above(LocalScreen::factory());
    above.append("\x1b[5Hlow\x1b[r<", kOut);
    above.resize(188, 4);
    above.append("xyz", kOut);
    EXPECT_EQ(above.utf8(), "<\n xyz\n\n\nlow");

    // A cursor saved on the larger screen and restored on the smaller one; and restored after an
    // escape with an intermediate that a string's ESC ended (libvterm forgets the intermediate at
    // the ESC, and restores).
    const struct
    {
        QByteArray save;
        int columns;
        int rows;
        QByteArray restore;
    } restores[] = {
        {"\x1b[25;90H\x1b" "7", 20, 5, "\x1b" "8xyz"},
        {"\x1b[30;1H\x1b" "7", 100, 10, "\x1b']x\x1b" "8\x1b#6xyz"},
    };
    for (const auto &r : restores) {
        ShellTranscript restored(LocalScreen::factory());
        restored.append(r.save, kOut);
        restored.resize(r.columns, r.rows);
        restored.append(r.restore, kOut);
        EXPECT_TRUE(restored.utf8().endsWith("xyz")) << r.restore.toHex().constData() << ": " << restored.utf8().constData();
    }

    // A wide character on a screen of one column.
    ShellTranscript narrow(LocalScreen::factory());
    narrow.resize(1, 34);
    narrow.append("\xE4\xB8\xAD!", kOut);
    EXPECT_EQ(narrow.utf8(), "\xE4\xB8\xAD!");

    // A region that still fits stays: the log scrolls above a bar kept below it.
    ShellTranscript kept(LocalScreen::factory());
    kept.resize(10, 6);
    kept.append("\x1b[1;3r\x1b[5;1HP 50%\x1b[1;1H", kOut);
    kept.resize(10, 5);
    kept.append("1\r\n2\r\n3\r\n4", kOut);
    EXPECT_EQ(kept.utf8(), "1\n2\n3\n4\n\nP 50%");
}

// A resize while a sequence is under way: the screen's questions go between, and the sequence acts
// as it would have.
TEST(TerminalGuardResize, ASequenceUnderWayIsTakenWhole)
{
    for (const QByteArray &start :
         {QByteArray("\x1b[3"), QByteArray("\x1b[?104"), QByteArray("\x1b"), QByteArray("\x1b]0;ti")}) {
        ShellTranscript transcript(LocalScreen::factory());
        transcript.resize(10, 6);
        transcript.append("\x1b[3;5r\x1b[5;1Hab" + start, kOut);
        transcript.resize(10, 2);
        const QByteArray rest = start == "\x1b[3"      ? "Cx"
                                : start == "\x1b[?104" ? "9hx"
                                : start == "\x1b"      ? "[2Cx"
                                                       : "tle\ax";
        transcript.append(rest, kOut);
        const QByteArray text = transcript.utf8();
        EXPECT_TRUE(text.endsWith("x")) << start.toHex().constData() << ": " << text.constData();
        EXPECT_FALSE(text.contains('[') || text.contains('C') || text.contains('h') || text.contains("tle"))
            << start.toHex().constData() << ": " << text.constData();
    }
}

// A line of megabytes without a line feed: libvterm would decode it into an array of four bytes a
// byte on its stack.
TEST(TerminalGuardWrites, AVeryLongLineIsWrittenInPieces)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.resize(TerminalScreen::kMaximumSize, 2); // few rows to move at each scroll
    transcript.append(QByteArray(4 * 1024 * 1024, 'x') + "\xE4\xB8\xAD" + kAcute + "!", kOut);
    const QByteArray text = transcript.utf8();
    EXPECT_EQ(text.size(), ShellTranscript::kMaximumBytes);
    EXPECT_TRUE(text.endsWith("\xE4\xB8\xAD" + kAcute + "!"));
}

// A bounded sample of the fuzz program's cases (tests/fuzz/TerminalFuzz.cpp runs millions): after
// each the transcript keeps its bounds and shows the output that follows. A hang ends the test by
// its time limit.
TEST(TerminalGuardGrammar, ASampleOfTheFuzzCasesHolds)
{
    constexpr std::uint64_t kSeed = 20261213;
    terminalgrammar::Limits limits;
    limits.mostSequences = 60;
    limits.large = false;
    for (std::uint64_t index = 0; index < 200; ++index) {
        const QString wrong = terminalgrammar::run(terminalgrammar::make(kSeed, index, limits));
        ASSERT_TRUE(wrong.isEmpty()) << "case " << kSeed << ':' << index << ": " << wrong.toStdString();
    }
}

// A bounded sample of the differential fuzzing (`terminal_fuzz --differential`): on output libvterm
// alone takes safely, the screen equals libvterm alone's after every message, in messages of 333, 7
// and 1 bytes.
TEST(TerminalGuardGrammar, WhereLibvtermAloneIsSafeTheScreenIsItsScreen)
{
    constexpr std::uint64_t kSeed = 20261214;
    for (std::uint64_t index = 0; index < 100; ++index) {
        const QString wrong = terminalgrammar::compareWithLibvterm(terminalgrammar::makeSafe(kSeed, index, 40));
        ASSERT_TRUE(wrong.isEmpty()) << "case " << kSeed << ':' << index << ": " << wrong.toStdString();
    }
}

// Floods of empty lines, which the screen hands off without libvterm where the screen is blank, and
// of long lines, which it writes after one scroll: the rows handed off and the screen are libvterm
// alone's, whatever the message cuts, also where the screen has text first, a line wrapped, a colour
// set, the cursor left mid-row or waiting to wrap, marks after a long line's last glyph (joined in
// the same write, their widths added), or a table as the set in use (a run that starts past ASCII is
// decoded as UTF-8 to its end).
TEST(TerminalGuardFloods, OfEmptyLinesAndLongLinesAreLibvtermAlonesRows)
{
    const QByteArray ends = QByteArray("\r\r\r\n").repeated(70);
    const QByteArray feeds = QByteArray("\n").repeated(45);
    const QByteArray line = QByteArray("ab\xEF\xBF\xBD\xE2\x94\x80").repeated(40);
    for (const QByteArray &output :
         {ends, "first\r\n" + ends + "last", "\x1b[44m" + ends + "x" + feeds + "y\r\n" + ends,
          QByteArray(30, 'w') + "\r\n" + feeds + "\r" + ends, "ab" + feeds + "cd" + ends + "\x1b[?1049h" + ends,
          feeds + line + "\r\n" + line.left(98) + "\xCC\x81\xE2\x80\x8D" + line,
          feeds + line + "\xE2\x94\x80\xE3\x80\xAF" + line,
          feeds + line + "aaaaaaa\xE2\x94\x80\xE3\x80\xAF" + line, feeds + line + "aaaaaaab\xE2\x80\x8D\xE2\x80\x8D" + line, feeds + "\x1b(0" + line + "\xE1\xAA\xB0wo" + line,
          feeds + QByteArray(11, 'x') + line + "\x1b[?7l" + line + "\x1b[?7h" + line}) {
        terminalgrammar::Case flood;
        terminalgrammar::Step size;
        size.columns = 12;
        size.rows = 5;
        terminalgrammar::Step bytes;
        bytes.bytes = output;
        flood.steps = {size, bytes};
        const QString wrong = terminalgrammar::compareWithLibvterm(flood);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
    }
}
} // namespace
