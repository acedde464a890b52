// The transcript as a terminal of the shell's size shows it: what the cursor's moves, the erases,
// insertions and deletions, scroll regions and the alternate screen leave, the rows a long line was
// wrapped onto read as one line, what libvterm cannot take mended before it, and the bounds that hold
// whatever a program sends.
#include "terminal/LocalScreen.h"
#include "terminal/TerminalMarks.h"
#include "workspace/ShellTranscript.h"
#include "terminal/TerminalParse.h"
#include "terminal/TerminalSession.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace
{
constexpr quint8 kOut = 1;

struct ScreenCase
{
    const char *name;
    QByteArray input;
    QByteArray shown;
    int columns = 10;
    int rows = 4;
};

// The transcript of `input` on a terminal of the case's size, in messages cut at `cuts`.
QByteArray shownOf(const ScreenCase &c, const std::vector<qsizetype> &cuts)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.resize(c.columns, c.rows);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        transcript.append(QByteArrayView(c.input).sliced(from, cut - from), kOut);
        from = cut;
    }
    transcript.append(QByteArrayView(c.input).sliced(from), kOut);
    return transcript.utf8();
}

class TerminalScreenShows : public ::testing::TestWithParam<ScreenCase>
{
};

// Whole, cut in two anywhere (a character that reached the end of a row in one message and the next
// in another), and a byte at a time.
TEST_P(TerminalScreenShows, WhatTheTerminalShowed)
{
    const ScreenCase &c = GetParam();
    EXPECT_EQ(shownOf(c, {}), c.shown);
    std::vector<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < c.input.size(); ++cut) {
        EXPECT_EQ(shownOf(c, {cut}), c.shown) << "cut at " << cut;
        everyByte.push_back(cut);
    }
    EXPECT_EQ(shownOf(c, everyByte), c.shown) << "a byte at a time";
}

// Ten columns and four rows unless a case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalScreenShows,
    ::testing::Values(
        // Lines and the rows they were wrapped onto.
        ScreenCase{"LinesEndAtCrLf", "one\r\ntwo\r\n", "one\ntwo"},
        ScreenCase{"ALineFeedAloneGoesDownInItsColumn", "one\ntwo", "one\n   two"},
        ScreenCase{"AWrappedLineIsOneLine", "abcdefghijKLMNO\r\nnext", "abcdefghijKLMNO\nnext"},
        ScreenCase{"ALineAsWideAsTheScreenIsNotJoinedToTheNext", "abcdefghij\r\nnext", "abcdefghij\nnext"},
        ScreenCase{"AWideCharacterThatDoesNotFitIsWrapped", "abcdefghi\xE4\xB8\xAD!", "abcdefghi\xE4\xB8\xAD!"},
        ScreenCase{"ASpaceAtTheWrapStays", "printf 12 TAVRILO_ 99\r\n", "printf 12 TAVRILO_ 99"},
        ScreenCase{"WrappedRowsScrollOffAsOneLine", "abcdefghijKLMNOPQRSTuv\r\n1\r\n2\r\n3\r\n4\r\n5",
                   "abcdefghijKLMNOPQRSTuv\n1\n2\n3\n4\n5"},
        ScreenCase{"ALineWrappedOnAScreenOfTwoColumns", "a line\r\nend", "a line\nend", 2, 2},
        ScreenCase{"ALineWrappedAcrossTheTopOfTheScreen", "1\r\n2\r\nabcdefghijKLMNOPQRSTuvwxyz", "1\n2\nabcdefghijKLMNOPQRSTuvwxyz",
                   10, 2},
        ScreenCase{"ErasingTheEndOfTheRowAboveEndsTheWrap", "abcdefghijKL\x1b[A\x1b[5G\x1b[K", "abcd\nKL"},
        ScreenCase{"ALineInsertedAboveAWrappedRowEndsTheWrap", "abcdefghijKL\r\x1b[L", "abcdefghij\n\nKL"},
        ScreenCase{"ARowRewrittenFromItsStartStaysWrapped", "abcdefghijKL\rXY", "abcdefghijXY"},
        ScreenCase{"TrailingSpacesOfALineGo", "$ \r\nend   ", "$\nend"},
        ScreenCase{"TrailingSpacesGoInTheHistoryToo", "$ \r\nab  \r\nc\r\nd", "$\nab\nc\nd", 10, 2},
        // The cursor in every direction, erases, insertions and deletions.
        ScreenCase{"CarriageReturnOverwrites", "10%\r20%\r100%\r\ndone", "100%\ndone"},
        ScreenCase{"BackspaceAndEraseToTheEnd", "helo\blo w\x1b[K", "hello w"},
        ScreenCase{"BarsRedrawnAboveTheCursor", "a 1%\r\nb 1%\r\n\x1b[2A\x1b[2Ka 50%\r\n\x1b[2Kb 50%\r\n", "a 50%\nb 50%"},
        ScreenCase{"BarsErasedWhenDone", "log\r\na 1%\r\nb 1%\r\n\x1b[2A\x1b[J", "log"},
        ScreenCase{"InsertCharacters", "echo hell wold\x1b[2D\x1b[1@r\x1b[4D\x1b[1@o", "echo hello world", 20},
        ScreenCase{"DeleteCharacters", "abcdef\r\x1b[2P", "cdef"},
        ScreenCase{"InsertAndDeleteLines", "1\r\n2\r\n3\x1b[2;1H\x1b[M\x1b[L", "1\n\n3"},
        ScreenCase{"EraseToTheStartAndTheWholeLine", "abcdef\x1b[3D\x1b[1K\r\nxyz\x1b[2K", "    ef"},
        ScreenCase{"EraseTheWholeScreenKeepsWhatScrolledOff", "1\r\n2\r\n3\r\n4\r\n5\x1b[2J\x1b[Hx", "1\nx"},
        ScreenCase{"CursorForwardAndToAColumn", "ab\x1b[3Cc\x1b[2Gx", "ax   c"},
        ScreenCase{"CursorToARowAndColumnFarOffStaysOnTheScreen", "\x1b[65535;65535Hz\x1b[1;1Ha", "a\n\n\n         z"},
        ScreenCase{"SaveAndRestoreTheCursor", "ab\x1b" "7\x1b[3;1Hbar\x1b" "8c", "abc\n\nbar"},
        ScreenCase{"TabsMoveToTheirStops", "a\tb", "a       b", 20},
        ScreenCase{"LineDrawingShowsItsGlyphs", "\x1b(0lqk\x1b(B ok", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 ok"},
        ScreenCase{"ColoursAndTitlesLeaveNothing", "\x1b]0;title\a\x1b[1;31merror\x1b[m: x\x1bP1$r\x1b\\", "error: x"},
        // A region above a bar kept on the bottom row: the log scrolls through the region into the
        // history, the bar stays below it until erased.
        ScreenCase{"ALogScrollsAboveABarBelowTheRegion",
                   "\x1b[1;3r" "1\r\n2\r\n3\x1b" "7\x1b[4;1HP 50%\x1b" "8\r\n4\r\n5", "1\n2\n3\n4\n5\nP 50%"},
        // A line feed on the bottom row below a region set meanwhile scrolls nothing.
        ScreenCase{"ARegionSetAfterLinesScrolledIsFollowed", "1\r\n2\r\n3\r\n4\r\n5\r\n\x1b[1;2r\x1b[4;1Ha\r\nb\r\nc\r\n",
                   "1\n2\n3\n4\n5\nc"},
        ScreenCase{"TheBarErasedAtTheEnd",
                   "\x1b[1;3r" "1\r\n\x1b" "7\x1b[4;1HP 50%\x1b" "8\x1b[r\x1b[4;1H\x1b[2K\x1b[2;1Hdone", "1\ndone"},
        // The alternate screen: what a full-screen program draws there is not history, and leaving it
        // brings the screen back as it was.
        ScreenCase{"TheAlternateScreenWhileShown", "$ vi\r\n\x1b[?1049h\x1b[H~\r\n~\r\n~\r\n\"f\" 1L", "~\n~\n~\n\"f\" 1L"},
        ScreenCase{"LeavingTheAlternateScreenRestoresTheScreen",
                   "$ less f\r\n\x1b[?1049h1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n:\x1b[?1049l\r$ ", "$ less f\n$"},
        ScreenCase{"TheAlternateScreenWithoutTheCursorSaved",
                   "$ x\r\n\x1b[?1047h1\r\n2\r\n3\r\n4\r\n5\x1b[?1047l\x1b[2;1H$ y", "$ x\n$ y"},
        // A mark in the next message after its letter (cut anywhere), where a run of lines follows.
        ScreenCase{"AnAccentCutFromItsLetterStaysWithIt", "1\r\n2\r\n3\r\n4\r\ncafe\xCC\x81.txt\r\nb\r\nc\r\n",
                   "1\n2\n3\n4\ncafe\xCC\x81.txt\nb\nc"},
        // libvterm keeps the row of its last glyph as rows scroll, and joins a later mark to the glyph
        // there when the cursor stands after it.
        ScreenCase{"AMarkJoinsTheLastGlyphWhereItWasDrawn", "1\r\n2\r\n3\r\n4\r\nab\n\xCC\x81\r\nc\r\nd\r\n",
                   "1\n2\n3\n4\nab\n b\xCC\x81\nc\nd"},
        // In origin mode a control sequence puts the cursor within the region: the screen adds none.
        ScreenCase{"ARestoreInOriginModeStaysOutsideTheRegion", "\x1b[?6h\x1b[5rb\x1b" "8w", "w\n\n\n\nb", 10, 6},
        ScreenCase{"ARestoreInOriginModeStaysOutsideTheMargins",
                   "\x1b[4;1H\x1b" "7\x1b[?69h\x1b[3;8s\x1b[?6h\x1b" "8a\r\nb\r\nc", "\n\n\nc"}),
    [](const auto &info) { return std::string(info.param.name); });

// `count` numbers from `first` on, joined by `separator`.
QByteArray numbers(int count, char separator = ';', int first = 1)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        out += QByteArray::number(first + i);
    }
    return out;
}

// What libvterm 0.1.4 cannot take (more parameters than it holds, numbers past its sums, a repeat
// with nothing to repeat, a string's end cut from its escape) is mended before it: the transcript
// goes on, and reads as a terminal that drops what it cannot hold shows it.
class TerminalGuard : public ::testing::TestWithParam<ScreenCase>
{
};

// Whole, a byte at a time (every sequence and string end cut between writes), and in random cuts.
TEST_P(TerminalGuard, TheTranscriptGoesOn)
{
    const ScreenCase &c = GetParam();
    EXPECT_EQ(shownOf(c, {}), c.shown);
    std::vector<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < c.input.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(shownOf(c, everyByte), c.shown) << "a byte at a time";
    QRandomGenerator random(20261213);
    std::vector<qsizetype> randomCuts;
    for (qsizetype cut = random.bounded(1, 7); cut < c.input.size(); cut += random.bounded(1, 40))
        randomCuts.push_back(cut);
    EXPECT_EQ(shownOf(c, randomCuts), c.shown) << "cut at random";
}

// Ten columns and four rows unless a case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalGuard,
    ::testing::Values(
        // More parameters than libvterm holds: the excess is dropped, and the sequence acts with the
        // sixteen before it.
        ScreenCase{"SeventeenNumbers", "\x1b[" + numbers(17) + "mok", "ok"},
        ScreenCase{"SixteenNumbersAndATrailingSeparator", "\x1b[" + numbers(16) + ";mok", "ok"},
        ScreenCase{"FortySubParameters", "\x1b[" + numbers(40, ':') + "mok", "ok"},
        ScreenCase{"ALeaderAndTwentyNumbers", "\x1b[>" + numbers(20) + "cok", "ok"},
        ScreenCase{"ChainedColours", "\x1b[" + QByteArray("38;5;1;").repeated(10) + "mok", "ok"},
        ScreenCase{"AMessageOfParameters", "\x1b[" + QByteArray("0;1;2;3;").repeated(8192) + "mok", "ok"},
        ScreenCase{"TheParametersKeptStillAct", "\x1b[3;5;" + numbers(20) + "Hx", "\n\n    x"},
        ScreenCase{"SixteenAreTakenWhole", "\x1b[" + numbers(15, ';', 0) + ";2Jok", "ok"},
        // Numbers past what libvterm sums: past the screen all the same.
        ScreenCase{"AHugeCount", "ab\x1b[99999999999999999999999Cx", "ab       x"},
        ScreenCase{"AHugeMoveDown", "ab\x1b[2147483648Bx", "ab\n\n\n  x"},
        ScreenCase{"AHugeRepeat", "ab\x1b[99999999999999999999b", "abbbbbbbbb"},
        ScreenCase{"LeadingZerosAreNotDigitsTooMany", "\x1b[" + QByteArray(40, '0') + "3Gx", "  x"},
        // A repeat of the preceding character where libvterm has none with a width.
        ScreenCase{"ARepeatFirst", "\x1b[bok", "ok"}, ScreenCase{"ARepeatOfThreeFirst", "\x1b[3bok", "ok"},
        ScreenCase{"ARepeatAfterACharacter", "a\x1b[3b", "aaaa"},
        ScreenCase{"ARepeatAfterColours", "a\x1b[1;31m\x1b[2b\r\n\x1b[2b", "aaa\naa"},
        ScreenCase{"ARepeatAfterAMarkAlone", "a\x1b[5G" + QByteArray("\xCC\x81") + "\x1b[bok", "a   ok"},
        ScreenCase{"ARepeatOfACharacterOfOneColumn", "\xE2\x94\x80\x1b[3b", QByteArray("\xE2\x94\x80").repeated(4)},
        ScreenCase{"ARepeatOfAWideCharacterIsNotRisked", "\xE4\xB8\xAD\x1b[3b", "\xE4\xB8\xAD"},
        ScreenCase{"ARepeatAfterMixedText", "-\xE2\x94\x80-\x1b[2b", "-\xE2\x94\x80---"},
        ScreenCase{"ARepeatOfAWideCharacterAtTheRowsEnd",
                  "\xE4\xB8\xAD"
                  "a\xE4\xB8\xAD\x1b[10G\x1b[bok",
                  "\xE4\xB8\xAD"
                  "a\xE4\xB8\xAD    ok"},
        // A string's end: ESC "\" with a control, or nothing, between them in libvterm's writes.
        ScreenCase{"ADeviceControlStringWithAControl", "\x1bP$q\x01\x1b\\ok", "ok"},
        ScreenCase{"ATitleWithAControl", "\x1b]0;t\x0e\x1b\\ok", "ok"},
        ScreenCase{"AControlBetweenTheEscapeAndTheBackslash", "x\x1b]0;t\x1b\r\\ok", "ok"},
        ScreenCase{"ABellBetweenTheEscapeAndTheBackslash", "\x1b]0;t\x1b\a\\ok", "ok"},
        ScreenCase{"ANulBetweenTheEscapeAndTheBackslash", QByteArray("\x1b]0;t\x1b\0\\ok", 10), "ok"},
        ScreenCase{"AnEscapeAfterAnEscapeInAString", "\x1b]0;t\x1b\x1b[2Cok", "  ok"},
        ScreenCase{"AStringCancelled", "\x1bP$q\x1b\x18ok", "ok"},
        // A status request libvterm does not know: its answer's format takes a number for a string.
        ScreenCase{"AStatusRequestLibvtermDoesNotKnow", "\x1bP$qx\x1b\\\x1bP$q\x1b\\ok", "ok"},
        // Marks two columns wide add their widths to the glyph they join: none is made wider than
        // the row (a cell shows the first five marks however wide the glyph).
        ScreenCase{"FiftyWideMarksOnAHundredColumns", "v" + QByteArray("\xE3\x80\xAF").repeated(50) + "\r\nok",
                   "v" + QByteArray("\xE3\x80\xAF").repeated(5) + "\nok", 100},
        ScreenCase{"WideMarksPastTheRow", "v" + QByteArray("\xCC\x81").repeated(3) + QByteArray("\xE3\x82\x99").repeated(3) + "\r\nok",
                   "v" + QByteArray("\xCC\x81").repeated(3) + QByteArray("\xE3\x82\x99").repeated(2) + "\nok", 5}),
    [](const auto &info) { return std::string(info.param.name); });

// The line feeds of a run of output on the bottom row are scrolled at once where the run only writes
// its own rows: random output reads the same fed whole (where runs are taken so) and a piece at a
// time (where none is: no piece holds two line feeds), with what a run may hold and what ends one
// (moves, erases of the screen, regions, saved cursors, the alternate screen, sequences cut
// between pieces) mixed in.
TEST(TerminalScreen, ScrollingARunAtOnceShowsWhatItsLineFeedsWould)
{
    const std::vector<QByteArray> pieces = {
        "word ", "a longer piece of text", "\r\n", "\n", "\r", "\b", "\t", "\a", "\x1b[1;31m", "\x1b[m",
        "\x1b[K", "\x1b[2K", "\x1b]0;title\a", "\x1b]2;t\x1b\\", "\x1b(0lqk\x1b(B", "\xE4\xB8\xAD", "e\xCC\x81",
        "\x1b[A", "\x1b[2;3H", "\x1b[J", "\x1b[1J", "\x1b[L", "\x1b[M", "\x1b[2S", "\x1b[T", "\x1bM", "\x1b" "7",
        "\x1b" "8", "\x1b[2;4r", "\x1b[r", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?69h\x1b[2;5s", "\x1b[?69l",
        "\x1b[3", "1m", "\x1b]0;cut", "\a", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[6n", "\x1b\x1b[m"};
    QRandomGenerator random(20261213);
    for (int round = 0; round < 300; ++round) {
        std::vector<QByteArray> output;
        const int count = random.bounded(20, 160);
        for (int i = 0; i < count; ++i) {
            // Mostly what a log is made of, so that runs form.
            const int pick = random.bounded(4) == 0 ? random.bounded(int(pieces.size())) : random.bounded(3);
            output.push_back(pieces[size_t(pick)]);
        }
        ShellTranscript whole(LocalScreen::factory());
        ShellTranscript apart(LocalScreen::factory());
        for (ShellTranscript *transcript : {&whole, &apart})
            transcript->resize(10, 5);
        QByteArray all;
        for (const QByteArray &piece : output) {
            all += piece;
            apart.append(piece, kOut);
        }
        whole.append(all, kOut);
        ASSERT_EQ(whole.utf8(), apart.utf8()) << "round " << round << ": " << all.toHex().constData();
    }
}

// Which runs may scroll at once: mode switches that draw nothing join a run (bash switches bracketed
// paste around every command), those that may change the screen end it.
TEST(TerminalScreen, ModeSwitchesThatDrawNothingJoinARun)
{
    const struct
    {
        QByteArray output;
        qsizetype batch;
    } cases[] = {
        {"$ ls\r\n\x1b[?2004la\r\nb\r\n\x1b[?2004h$ ", 20},
        {"\x1b[?25l1\r\n2\r\n\x1b[?25;1004h3", 12},
        {"1\r\n2\r\n\x1b[?2004;1049h3\r\n", 3},
        {"1\r\n2\r\n\x1b[?7l3\r\n", 3},
        {"1\r\n2\r\n\x1b[?69h3\r\n", 3},
        {"1\r\n2\r\n\x1b[?20044l3\r\n", 3},
        {"1\r\n2\r\n\x1b[?2004", 3},
        // The line of the last text is left to be drawn where libvterm would draw it, unless a
        // character follows; line feeds without text go with the run; a line whose text starts
        // with a mark ends it.
        {"1\r\n2\r\n\r\n\r\n", 3},
        {"1\r\n2\r\n3", 6},
        {"\r\n\r\n\x1b[1m\r\n", 10},
        {"1\r\n\xCC\x81\r\n2\r\n3\r\n", 0},
    };
    for (const auto &c : cases) {
        int lineFeeds = 0;
        EXPECT_EQ(TerminalParse::batchable(c.output, 10, lineFeeds), c.batch) << c.output.toHex().constData();
    }

    // Command lines between switches, taken in runs and a piece at a time, read the same.
    const QByteArray pieces[] = {"$ ls\r\n",         "a file\r\n",  "\r\n",      "\x1b[?2004h",
                                 "\x1b[?2004l",      "\x1b[?25l",   "\x1b[?25h", "\x1b[?1000;1006h",
                                 "\x1b[?2004;1049h", "\x1b[?1049l", "\x1b[1;32m"};
    QRandomGenerator random(20261214);
    for (int round = 0; round < 100; ++round) {
        ShellTranscript whole(LocalScreen::factory());
        ShellTranscript apart(LocalScreen::factory());
        for (ShellTranscript *transcript : {&whole, &apart})
            transcript->resize(20, 5);
        QByteArray all;
        for (int i = 0; i < 60; ++i) {
            const QByteArray &piece = pieces[random.bounded(int(std::size(pieces)))];
            all += piece;
            apart.append(piece, kOut);
        }
        whole.append(all, kOut);
        ASSERT_EQ(whole.utf8(), apart.utf8()) << "round " << round << ": " << all.toHex().constData();
    }
}

// The screen takes each size the shell is given.
TEST(TerminalScreen, ResizesFollowTheShellsSize)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.resize(10, 4);
    transcript.append("1\r\n2\r\n3\r\n4", kOut);
    // Fewer rows: those above the cursor that no longer fit leave the top, as history.
    transcript.resize(10, 2);
    EXPECT_EQ(transcript.utf8(), "1\n2\n3\n4");
    EXPECT_EQ(transcript.open(), "2\n3\n4");
    // Wider: later lines wrap at the new width.
    transcript.resize(20, 2);
    transcript.append("\r\nabcdefghijklmnopqrstuv", kOut);
    EXPECT_EQ(transcript.utf8(), "1\n2\n3\n4\nabcdefghijklmnopqrstuv");
    // Sizes outside what a terminal can be are taken as the nearest it can, and a wide character
    // always fits a row.
    TerminalSession session(ShellTranscript::kColumns, ShellTranscript::kRows);
    session.resize(0, 5000);
    EXPECT_EQ(session.screen().columns(), TerminalScreen::kMinimumColumns);
    EXPECT_EQ(session.screen().rows(), TerminalScreen::kMaximumSize);
}

// Whatever a program sends, the transcript stays within its cap: a program that never scrolls (the
// screen rewritten in place, the cursor sent anywhere), output between resizes back and forth.
TEST(TerminalScreen, StaysBoundedWhateverTheProgramSends)
{
    ShellTranscript transcript(LocalScreen::factory());
    QByteArray frame;
    for (int row = 1; row <= ShellTranscript::kRows; ++row)
        frame += "\x1b[" + QByteArray::number(row) + ";1H" + QByteArray(ShellTranscript::kColumns, 'x');
    for (int i = 0; i < 2000; ++i)
        transcript.append("\x1b[H" + frame + "\x1b[65535;65535H\x1b[65535A\x1b[65535D", kOut);
    EXPECT_EQ(transcript.finished().size(), 0);
    EXPECT_EQ(transcript.utf8().count('\n'), ShellTranscript::kRows - 1);

    for (int i = 0; i < 200; ++i) {
        transcript.resize(i % 2 == 0 ? TerminalScreen::kMaximumSize : 3, i % 3 == 0 ? 2 : 40);
        transcript.append(QByteArray("output of a program that resizes\r\n").repeated(10), kOut);
        ASSERT_LE(transcript.utf8().size(), ShellTranscript::kMaximumBytes) << i;
    }
    EXPECT_TRUE(transcript.utf8().endsWith("output of a program that resizes"));
}

// The shell ended: its screen is history, and the next output starts on a blank screen; a
// full-screen program's screen goes.
TEST(TerminalScreen, WhenTheShellEndsItsScreenIsHistory)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.resize(10, 4);
    transcript.append("$ exit\r\nabcdefghijKL\r\n\x1b[?1049h~\r\n~", kOut);
    transcript.finish();
    EXPECT_EQ(transcript.finished(), "$ exit\n");
    EXPECT_EQ(transcript.open(), "abcdefghijKL");
    transcript.append("\x1b[3;1Hnew", kOut);
    EXPECT_EQ(transcript.utf8(), "$ exit\nabcdefghijKL\n\n\nnew");
}

const QByteArray kAcute = "\xCC\x81";
// Marks libvterm 0.1.4 joins (its own table), where today's character data differs: U+1734 and U+06DE
// are not non-spacing marks there; U+302F and U+3099 are joined yet two columns wide.
const QByteArray kHanunooPamudpod = "\xE1\x9C\xB4";
const QByteArray kStartOfRubElHizb = "\xDB\x9E";
const QByteArray kHangulToneMark = "\xE3\x80\xAF";
const QByteArray kVoicedSoundMark = "\xE3\x82\x99";
// A mark newer than libvterm's table: a character of one column to it.
const QByteArray kNewerMark = "\xE1\xAA\xB0";
// Runs of one mark each, which join the glyph before them one after another.
QByteArray joiningRuns(int count)
{
    return ("\x1b[m" + kAcute).repeated(count);
}

struct MarksCase
{
    const char *name;
    std::vector<QByteArray> writes;
    QByteArray given;
    int columns = 10;
    // Where the cursor is when a run's marks may join libvterm's last glyph: just after it, or moved.
    bool cursorMoved = false;
};

// What libvterm is given of `writes` (each one write), with the screen's answers played here: the last
// glyph ends at column 1 of the first row, and the cursor stands there unless the case moved it.
QByteArray givenOf(const MarksCase &c)
{
    TerminalParse parse;
    parse.setColumns(c.columns);
    QByteArray given;
    QByteArray mended;
    for (QByteArrayView rest : c.writes) {
        for (;;) {
            const TerminalParse::Piece piece = parse.guard(rest, mended);
            given += piece.write;
            rest = rest.sliced(piece.taken);
            if (piece.stop == TerminalParse::Stop::none)
                break;
            if (piece.stop == TerminalParse::Stop::afterGlyph)
                parse.glyphEnded(0, 1);
            else if (piece.stop == TerminalParse::Stop::beforeMarks)
                parse.cursorAt(0, c.cursorMoved ? 5 : 1);
        }
    }
    return given;
}

class TerminalMarksLeaveOut : public ::testing::TestWithParam<MarksCase>
{
};

// Left out: a zero-width mark past the five a cell keeps in the glyph it joins, any mark a later run
// adds to a full cell, and a wide mark that would make the glyph wider than the row; nothing else (a
// mark where the cursor moved is a glyph of its own, a wide one keeps its width). What libvterm
// gathers for one cell stays bounded however the marks come.
TEST_P(TerminalMarksLeaveOut, WhatChangesNothingOrCannotBeDrawn)
{
    EXPECT_EQ(givenOf(GetParam()).toHex(' '), GetParam().given.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalMarksLeaveOut,
    ::testing::Values(
        MarksCase{"FiveAreKept", {"e" + kAcute.repeated(5)}, "e" + kAcute.repeated(5)},
        MarksCase{"PastFiveAreLeftOut", {"e" + kAcute.repeated(40)}, "e" + kAcute.repeated(5)},
        MarksCase{"ACharacterStartsAgain", {"e" + kAcute.repeated(7) + "x" + kAcute.repeated(7)},
                  "e" + kAcute.repeated(5) + "x" + kAcute.repeated(5)},
        // Past the cell's few, one mark of each later run, so that libvterm draws the glyph again (what
        // its cell shows may have changed since), up to a bound.
        MarksCase{"LaterWritesJoinTheGlyph", {"e" + kAcute.repeated(3), kAcute.repeated(3), kAcute.repeated(3)},
                  "e" + kAcute.repeated(6)},
        MarksCase{"SequencesBetweenJoinTheGlyph", {"e" + joiningRuns(80)},
                  "e" + joiningRuns(TerminalMarks::kMostGathered - 1) +
                      QByteArray("\x1b[m").repeated(81 - TerminalMarks::kMostGathered)},
        MarksCase{"WhereTheCursorMovedMarksAreAGlyphOfTheirOwn",
                  {"e" + kAcute.repeated(5) + "\x1b[5G" + kAcute.repeated(8)},
                  "e" + kAcute.repeated(5) + "\x1b[5G" + kAcute.repeated(6),
                  10,
                  true},
        MarksCase{"LibvtermsOwnMarks", {"a" + kHanunooPamudpod.repeated(8) + "b" + kStartOfRubElHizb.repeated(8)},
                  "a" + kHanunooPamudpod.repeated(5) + "b" + kStartOfRubElHizb.repeated(5)},
        MarksCase{"MarksNewerThanLibvtermAreCharacters", {"e" + kNewerMark.repeated(8)}, "e" + kNewerMark.repeated(8)},
        MarksCase{"WideMarksWithinTheRow", {"v" + kHangulToneMark.repeated(50)}, "v" + kHangulToneMark.repeated(49), 100},
        MarksCase{"WideMarksOnANarrowScreen", {"v" + kVoicedSoundMark.repeated(5)}, "v" + kVoicedSoundMark.repeated(4)},
        MarksCase{"WideMarksPastTheCellKeepTheirWidth",
                  {"v" + kAcute.repeated(5) + kHangulToneMark.repeated(2) + kAcute},
                  "v" + kAcute.repeated(5) + kHangulToneMark.repeated(2)},
        MarksCase{"WideMarksJoiningALaterRunAddNoWidth", {"v", kHangulToneMark.repeated(8)},
                  "v" + kHangulToneMark.repeated(5)},
        MarksCase{"ASingleShiftGoesWithItsCharacter", {"\x1bN", "x"}, "\x1b\x18\x1bNx"},
        MarksCase{"ASingleShiftGoesWithTheMarkLeftOut",
                  {"e" + joiningRuns(TerminalMarks::kMostGathered - 1) + "\x1bN" + kAcute + "x"},
                  "e" + joiningRuns(TerminalMarks::kMostGathered - 1) + "\x1b\x18x"},
        // After ESC ( B ASCII is taken by a table: the run that starts with the marks starts the same.
        MarksCase{"AMarkStaysBeforeTheTextOfItsRun",
                  {"\x1b(Be" + joiningRuns(TerminalMarks::kMostGathered - 1), kAcute.repeated(2) + "q"},
                  "\x1b(Be" + joiningRuns(TerminalMarks::kMostGathered - 1) + kAcute + "q"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
