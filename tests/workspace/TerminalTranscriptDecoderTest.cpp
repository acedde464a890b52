#include "workspace/TerminalTranscriptDecoder.h"

#include "workspace/TerminalScan.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace
{
// The byte offsets at which `utf8` may be cut without splitting a character.
std::vector<qsizetype> characterBoundaries(const QByteArray &utf8)
{
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0; i <= utf8.size(); ++i)
        if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            cuts.push_back(i);
    return cuts;
}

QByteArray decodeInPieces(const QByteArray &utf8, const std::vector<qsizetype> &cuts)
{
    TerminalTranscriptDecoder decoder;
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        decoder.append(QByteArrayView(utf8).sliced(from, cut - from), out);
        from = cut;
    }
    decoder.append(QByteArrayView(utf8).sliced(from), out);
    return out;
}

// Runs `check` with the decoder's 16-byte steps, then with its 32-byte ones where this processor has
// them: which it takes is chosen at run time.
template <typename Check>
void withEachBlockWidth(Check check)
{
    const bool processorHasWide = terminalscan::wideBlocks;
    for (const bool wide : {false, true}) {
        if (wide && !processorHasWide)
            continue;
        terminalscan::wideBlocks = wide;
        SCOPED_TRACE(wide ? "32-byte steps" : "16-byte steps");
        check();
    }
    terminalscan::wideBlocks = processorHasWide;
}

struct Case
{
    const char *name;
    QByteArray input;
    QByteArray output;
};

// A package manager's redraw of its bar below a region of four rows: cursor saved, moved below the
// region, the bar in colours, cursor restored.
const QByteArray kRedraw5 = "\x1b" "7\x1b[5;0f\x1b[42mP [ 5%]\x1b[49m [#.........]\x1b" "8";
const QByteArray kRedraw10 = "\x1b" "7\x1b[5;0f\x1b[42mP [10%]\x1b[49m [##........]\x1b" "8";
// The same as long as a real bar's (107 bytes from the "7"), compared with the last in several
// blocks: its text runs from the 40th byte to the 100th, between colours and a reset.
QByteArray longBar(int hashes)
{
    return QByteArray(hashes, '#') + QByteArray(60 - hashes, '.');
}
QByteArray longRedraw(const QByteArray &percent, const QByteArray &bar)
{
    return "\x1b" "7\x1b[5;0f\x1b[42mProgress: [" + percent + "]\x1b[49m\x1b[39m [" + bar + "] \x1b[0m\x1b" "8";
}
const QByteArray kLongRedraw5 = longRedraw(" 5%", longBar(3));
const QByteArray kLongRedraw10 = longRedraw("10%", longBar(6));

class Decoding : public ::testing::TestWithParam<Case>
{
};

TEST_P(Decoding, GivesTheSameTextWhereverTheInputIsCut)
{
    const Case &c = GetParam();
    withEachBlockWidth([&] {
        EXPECT_EQ(decodeInPieces(c.input, {}), c.output);
        // Every single cut between characters, then one character per call.
        for (qsizetype cut : characterBoundaries(c.input))
            EXPECT_EQ(decodeInPieces(c.input, {cut}), c.output) << "cut at byte " << cut;
        EXPECT_EQ(decodeInPieces(c.input, characterBoundaries(c.input)), c.output);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        Case{"Empty", "", ""}, Case{"CrLfIsOneLineEnd", "a\r\nb", "a\nb"},
        Case{"LoneCrReturnsToTheLineStartAndIsOverwritten", "abc\rX", "Xbc"},
        Case{"ProgressMeterLeavesItsLastState", "10%\r20%\r100%\r\ndone\n", "100%\ndone\n"},
        Case{"LineFeedKeepsTheRestOfAnOverwrittenLine", "abcdef\rXY\nZ", "XYcdef\nZ"},
        Case{"LfCrIsOneLineEnd", "a\n\rb", "a\nb"}, Case{"LfLfStaysTwo", "a\n\nb", "a\n\nb"},
        Case{"DroppedControlKeepsCrLfWhole", "\r\a\n", "\n"},
        Case{"C1ControlKeepsCrLfWhole", "\r\xC2\x85\n", "\n"},
        Case{"WiderCharacterOverwritesNarrower", "abc\r\xC3\xA9", "\xC3\xA9" "bc"},
        Case{"NarrowerCharacterOverwritesWider", "\xE2\x82\xAC\xC3\xA9z\rxy", "xyz"},
        Case{"TabOverwritesOneCharacter", "abc\r\t", "\tbc"},
        Case{"SelectGraphicRendition", "\x1b[31mred\x1b[0m", "red"},
        Case{"ControlSequenceSwallowsLineEnds", "\x1b[1\r\n2Jx", "x"},
        Case{"ControlSequenceSwallowsNonAscii", "\x1b[\xC3\xA9mx", "x"},
        Case{"OscEndsAtBell", "\x1b]0;t\ax", "x"}, Case{"OscEndsAtStringTerminator", "\x1b]0;t\x1b\\x", "x"},
        Case{"EscapeInsideOscStaysInside", "\x1b]0;t\x1b" "b\ax", "x"},
        Case{"DeviceControlIgnoresBell", "\x1bPd\ae\x1b\\x", "x"},
        Case{"StartOfStringPrivacyAndApplicationStrings", "\x1bXa\x1b\\b\x1b^c\x1b\\d\x1b_e\x1b\\f", "bdf"},
        Case{"EscapeInsideControlStringStaysInside", "\x1bPa\x1bz\ab\x1b\\x", "x"},
        Case{"CharacterSetDesignationsLeaveNothing", "\x1b[31merror\x1b(B\x1b[m: \x1b)0\x1b(0lqqk\x1b(B\x1b*A\x1b+B",
             "error: lqqk"},
        Case{"OtherEscapesWithIntermediatesLeaveNothing", "a\x1b#8b\x1b%Gc\x1b F\x1b  Gd", "abcd"},
        Case{"TwoCharacterEscapeConsumesOneCharacter", "\x1b" "7x\x1b" "8y", "xy"},
        Case{"EscapeBeforeNonAsciiConsumesIt", "\x1b\xC3\xA9x", "x"},
        Case{"BackspaceMovesBackOneCharacter", "ab\bc", "ac"},
        Case{"BackspaceStopsAtTheLineStart", "a\b\b\bb", "b"},
        Case{"BackspaceStepsOverAWholeCharacter", "x\xE2\x82\xAC\by", "xy"},
        Case{"BackspaceStaysOnItsLine", "ab\n\bc", "ab\nc"},
        Case{"SpinnerLeavesOnlyWhatFollowsIt", "|\b/\b-\b\\\bdone", "done"},
        Case{"EraseToEndOfLine", "abcdef\r\x1b[Kxy", "xy"}, Case{"EraseToEndWithZero", "abcdef\x1b[3D\x1b[0K", "abc"},
        Case{"EraseToStartOfLine", "abcdef\x1b[3D\x1b[1K", "    ef"},
        Case{"EraseWholeLine", "abcdef\x1b[3D\x1b[2K", "   "},
        Case{"CursorBackThenOverwrite", "abcdef\x1b[2DXY", "abcdXY"},
        Case{"CursorForwardStaysWithinTheText", "abcd\r\x1b[2CX\x1b[9CY", "abXdY"},
        Case{"CursorToColumn", "abcd\x1b[2GX\x1b[GY", "YXcd"},
        Case{"DeleteCharacters", "abcdef\r\x1b[2P\x1b[P", "def"},
        Case{"OnlyTheFirstParameterCounts", "abcdef\x1b[2;5D!", "abcd!f"},
        Case{"PrivateSequencesAreNotApplied", "abc\x1b[?2K\x1b[>1D", "abc"},
        Case{"BracketedPasteTogglesAddNoBlankLines", "$ ls\r\n\x1b[?2004l\rfile\r\n\x1b[?2004h$ ", "$ ls\nfile\n$ "},
        Case{"DeleteIsDropped", "a\x7f" "b", "ab"},
        Case{"OtherC0ControlsAreDropped", QByteArray("a\x00\x01\x0b\x0c\x0e\x1a\x1c\x1f" "b", 10), "ab"},
        Case{"TabAndScalarsFromNoBreakSpaceUpAreKept", "\t\xC2\xA0\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80",
             "\t\xC2\xA0\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        Case{"C1ControlsAreDroppedAndStartNoSequence", "a\xC2\x85" "b\xC2\x9B" "31mc", "ab31mc"},
        Case{"C1ControlOverwritesNothing", "ab\r\xC2\x85" "c", "cb"},
        // A bar below a scroll region of four rows, drawn with the cursor saved and restored.
        Case{"BarBelowTheRegionIsKeptOnceAfterTheLog",
             "\x1b[1;4r" "a\r\n\x1b" "7\x1b[5;1HP 10%\x1b" "8" "b\r\n\x1b" "7\x1b[5;1HP 20%\x1b" "8", "a\nb\n\nP 20%"},
        Case{"BarWithTheCursorSavedBySequences", "\x1b[;4r\x1b[s\x1b[5HP 1%\x1b[ulog\r\n", "log\n\nP 1%"},
        Case{"BarDrawnMidLineLeavesTheLineWhole", "\x1b[1;4rUnpac\x1b" "7\x1b[5;0fP\x1b" "8king\r\n", "Unpacking\n\nP"},
        Case{"ShorterBarKeepsTheLongerOnesTail", "\x1b[1;4r\x1b[5;1H100%\x1b" "8\x1b" "7\x1b[5;1H5%\x1b" "8", "\n5%0%"},
        Case{"BarRedrawnOverWiderCharacters", "\x1b[1;4r\x1b[5;1H\xE2\x82\xAC\xE2\x82\xACx\rab\x1b" "8", "\nabx"},
        Case{"LineFeedOnTheBarMovesNothing", "\x1b[1;4r\x1b" "7\x1b[5;1Hab\ncd\r\nef\x1b" "8x", "x\nefcd"},
        Case{"CursorIntoTheRegionLeavesTheBar", "\x1b[1;4r\x1b[5;1Hbar\x1b[2;1Hlog", "log\nbar"},
        Case{"BarAtAColumn", "\x1b[1;4r\x1b[5;1Habcd\x1b[5;3HX\x1b" "8", "\nabXd"},
        // Redraws in one go (cursor saved, moved below the region, text and colours, restored), and
        // those that must take the steps one by one: a wider character under the new text, a later
        // column, a row within the region, a control on the bar.
        Case{"ColouredRedrawKeepsOnlyItsText",
             "\x1b[1;4r\x1b" "7\x1b[5;0f\x1b[42m\x1b[30mP [ 5%]\x1b[49m\x1b[39m [#.]\x1b" "8log\r\n",
             "log\n\nP [ 5%] [#.]"},
        Case{"RedrawKeepsAWiderCharacterPastIt",
             "\x1b[1;4r\x1b" "7\x1b[5;1Hab\xE2\x82\xAC\x1b" "8\x1b" "7\x1b[5;1Hx\x1b" "8", "\nxb\xE2\x82\xAC"},
        Case{"RedrawOverAWiderCharacter",
             "\x1b[1;4r\x1b" "7\x1b[5;1Hab\xE2\x82\xAC" "c\x1b" "8\x1b" "7\x1b[5;1Hxyz\x1b" "8", "\nxyzc"},
        Case{"RedrawOverAWiderCharacterDrawnAfterAnotherRedraw",
             "\x1b[1;4r\x1b" "7\x1b[5;1Hab\x1b" "8\x1b" "7\x1b[5;1H\xE2\x82\xAC\x1b" "8\x1b" "7\x1b[5;1Hy\x1b" "8",
             "\nyb"},
        Case{"RedrawFromALaterColumn", "\x1b[1;4r\x1b" "7\x1b[5;1Habcd\x1b" "8\x1b" "7\x1b[5;3HX\x1b" "8", "\nabXd"},
        Case{"RedrawWithinTheRegionIsNoBar", "\x1b[1;4r\x1b" "7\x1b[3;1Hx\x1b" "8", "x"},
        Case{"RedrawWithATab", "\x1b[1;4r\x1b" "7\x1b[5;1Ha\tb\x1b" "8", "\na\tb"},
        Case{"RedrawCutShortByAControlKeepsTheRestOfTheBar",
             "\x1b[1;4r\x1b" "7\x1b[5;1Habcdefghijklmnopqrstuvwxyz\x1b" "8\x1b" "7\x1b[5;1Hxy\t\x1b" "8log text goes on",
             "log text goes on\nxy\tdefghijklmnopqrstuvwxyz"},
        // A redraw as long as a package manager's, after one of the same bytes but for its text:
        // taken by comparison with the last, unless it changed a sequence or a control came into
        // its text, the bar changed under it, or the region no longer leaves its row below.
        Case{"RepeatedRedrawChangesItsText", "\x1b[1;4r" + kRedraw5 + "a\r\n" + kRedraw10 + "b\r\n",
             "a\nb\n\nP [10%] [##........]"},
        Case{"RepeatedRedrawWithAControlInItsText",
             "\x1b[1;4r" + kRedraw5 + QByteArray(kRedraw10).replace("10%", "1\t%"), "\nP [1\t%] [##........]"},
        Case{"RepeatedRedrawWithADeleteInItsText",
             "\x1b[1;4r" + kRedraw5 + QByteArray(kRedraw10).replace("10%", "1\x7f%"), "\nP [1%] [##........]]"},
        Case{"RepeatedRedrawWithAnotherSequence",
             "\x1b[1;4r" + kRedraw5 + QByteArray(kRedraw10).replace("[42m", "[4Xm"), "\nmP [10%] [##........]"},
        Case{"RepeatedRedrawOverAWiderCharacter", "\x1b[1;4r" + kRedraw5 + "\x1b[5;1H\xE2\x82\xAC\x1b" "8" + kRedraw10,
             "\nP [10%] [##........]"},
        Case{"RepeatedRedrawKeepsALongerBarsTail", "\x1b[1;4r" + kRedraw5 + "\x1b[5;21Hxyz\x1b" "8" + kRedraw10,
             "\nP [10%] [##........]xyz"},
        Case{"RepeatedRedrawWithinAGrownRegionIsNoBar", "\x1b[1;4r" + kRedraw5 + "\x1b[1;9r" + kRedraw10,
             "P [10%] [##........]\nP [ 5%] [#.........]"},
        // Of redraws taken in one go one after another, only the last is written over the bar, once
        // something else reads or changes it: a move onto the bar, an erase, a redraw of another
        // shape, one cut short, the end of the input.
        Case{"RepeatedRedrawsThenTheCursorOnTheBar",
             "\x1b[1;4r" + kRedraw5 + kRedraw10 + kRedraw10 + "\x1b[5;21Hxyz\x1b" "8", "\nP [10%] [##........]xyz"},
        Case{"RepeatedRedrawsThenTheScreenErasedBelow", "\x1b[1;4r" + kRedraw5 + kRedraw10 + "\x1b[Jlog", "log"},
        Case{"RepeatedRedrawsThenARedrawOfAnotherShape",
             "\x1b[1;4r" + kRedraw5 + kRedraw10 + "\x1b" "7\x1b[5;0fQ\x1b" "8", "\nQ [10%] [##........]"},
        Case{"ThreeRepeatedRedrawsBetweenLines",
             "\x1b[1;4r" + kRedraw5 + "a\r\n" + kRedraw10 + "b\r\n" + kRedraw5 + "c\r\n",
             "a\nb\nc\n\nP [ 5%] [#.........]"},
        // Redraws as long as a real bar's: one like the last, and ones that differ from it only in
        // a later block (another sequence, a DEL dropped from the text).
        Case{"LongRepeatedRedrawsBetweenLines", "\x1b[1;4r" + kLongRedraw5 + "a\r\n" + kLongRedraw10 + "b\r\n",
             "a\nb\n\nProgress: [10%] [" + longBar(6) + "] "},
        Case{"LongRepeatedRedrawWithAnotherSequence",
             "\x1b[1;4r" + kLongRedraw5 + QByteArray(kLongRedraw10).replace("[39m", "[3Xm"),
             "\nProgress: [10%]m [" + longBar(6) + "] "},
        Case{"LongRepeatedRedrawWithADeleteInItsText",
             "\x1b[1;4r" + kLongRedraw5 + longRedraw("10%", longBar(6).replace(30, 1, "\x7f")),
             "\nProgress: [10%] [" + longBar(6).remove(30, 1) + "]  "},
        Case{"EmptyBarLeavesNoLine", "\x1b[1;4r\x1b" "7\x1b[5;1H\x1b" "8log", "log"},
        Case{"BarErasedInItsLine", "\x1b[1;4r\x1b" "7\x1b[5;1Hbar\r\x1b[K\x1b" "8log", "log"},
        Case{"ResetRegionKeepsTheBarUntilErased", "\x1b[1;4r\x1b[5;1Hbar\x1b[rlog\r\n", "log\n\nbar"},
        // The end of a run: a line feed and a move up around the region's reset, then the screen
        // below the cursor erased, with the bar.
        Case{"EraseBelowTakesTheBar",
             "\x1b[1;4ra\r\n\x1b" "7\x1b[5;1HP\x1b" "8\r\n\x1b" "7\x1b[0;5r\x1b" "8\x1b[1A\x1b[Jdone\r\n", "a\ndone\n"},
        Case{"EraseWholeScreenTakesOnlyTheBar", "\x1b[1;4rlog\x1b" "7\x1b[5;1HP\x1b" "8\x1b[2J", "log"},
        Case{"EraseBelowErasesTheRestOfTheLine", "abcdef\x1b[3D\x1b[J", "abc"},
        Case{"CursorPositionWithoutARegionChangesNothing", "ab\x1b[30;1Hcd\x1b" "8", "abcd"},
        Case{"InvalidRegionIsIgnored", "\x1b[4;2r\x1b[5;1Hab", "ab"},
        Case{"CursorUpReturnsToTheBlankLineAbove", "a\r\n\r\n\x1b[Ab", "a\nb"},
        Case{"OtherMovesUpAreNotFollowed", "a\nb\x1b[Ac\n\n\n\x1b[Ad", "a\nbc\n\n\nd"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TerminalTranscriptDecoder, EmptyInputLeavesTheStateAsItWas)
{
    for (const auto &[first, second, want] : {std::tuple{"ab\r", "\nc", "ab\nc"}, std::tuple{"a\x1b[3", "1mb", "ab"}}) {
        TerminalTranscriptDecoder decoder;
        QByteArray out;
        decoder.append(first, out);
        const TerminalTranscriptDecoder before = decoder;
        decoder.append("", out);
        EXPECT_EQ(decoder, before);
        decoder.append(second, out);
        EXPECT_EQ(out, want);
    }
}

// The caller checks only what the decoder did not: ill-formed bytes, wherever they stand among the
// text, must never be vouched for, while well-formed text must be, or every message is read twice.
TEST(TerminalTranscriptDecoder, VouchesForWellFormedTextOnly)
{
    struct Vouch
    {
        const char *name;
        QByteArray input;
        bool unchecked;
    };
    for (const auto &[name, input, unchecked] : {
             Vouch{"Ascii", "a\x1b[31mb\r\n\t", false},
             Vouch{"CharactersOfEveryLength", "\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", false},
             Vouch{"C1Control", "a\xC2\x85z", false},
             Vouch{"LoneContinuation", "a\x80", true},
             Vouch{"InvalidAfterABlockOfText", "0123456789abcdefghij\xFF", true},
             Vouch{"InvalidRightAfterACharacter", "\xC3\xA9\xFF", true},
             Vouch{"Surrogate", "\xED\xA0\x80", true},
             Vouch{"Overlong", "\xE0\x9F\xBF", true},
             Vouch{"BeyondU10FFFF", "\xF4\x90\x80\x80", true},
             Vouch{"CutAtTheEnd", "a\xE2\x82", true},
         }) {
        TerminalTranscriptDecoder decoder;
        QByteArray out;
        EXPECT_EQ(decoder.append(input, out), unchecked) << name;
        EXPECT_LE(out.size(), input.size()) << name;
    }
}

// Text is looked at many bytes at a time: wherever a sequence, a character or a control falls
// within such a block, near the end of a call or cut across two, the text is the one that one
// character per call gives, and ill-formed bytes are never vouched for.
TEST(TerminalTranscriptDecoder, GivesTheSameTextWhereverABlockIsCut)
{
    struct Piece
    {
        const char *name;
        QByteArray bytes;
        bool illFormed = false;
    };
    const Piece pieces[] = {
        {"Colour", "\x1b[1;31m"},
        {"EraseToEnd", "\x1b[K"},
        {"EraseToEndWithParameters", "\x1b[0;2K"},
        {"EraseToStart", "\x1b[1K"},
        {"EraseAfterCarriageReturn", "\r\x1b[K"},
        {"TitleEndingAtBell", "\x1b]0;title\a"},
        {"TitleEndingAtStringTerminator", "\x1b]0;title\x1b\\"},
        {"TitleWithEscapeInside", "\x1b]0;t\x1bxy\a"},
        {"Designation", "\x1b(B"},
        {"CursorBack", "\x1b[3D"},
        {"TwoByteCharacter", "\xC3\xA9"},
        {"ThreeByteCharacters", "\xE2\x82\xAC\xE2\x94\x82"},
        {"FourByteCharacter", "\xF0\x9F\x98\x80"},
        {"C1Control", "\xC2\x85"},
        {"CrLf", "\r\n"},
        {"LoneCarriageReturn", "\r"},
        {"LineFeed", "\n"},
        {"Backspace", "\b"},
        {"Tab", "\t"},
        {"Bell", "\a"},
        // The ends of printable ASCII, and the controls just past them.
        {"SpaceAndTilde", " ~"},
        {"UnitSeparator", "\x1f"},
        {"Delete", "\x7f"},
        {"BarBelowARegion", "\x1b[1;29r\x1b" "7\x1b[30;1Hbar\x1b" "8"},
        {"CursorUpAfterABlankLine", "\r\n\r\n\x1b[A"},
        {"EraseBelow", "\x1b[J"},
        {"IllFormedByte", "\xFF", true},
        {"CutCharacter", "\xE2\x82", true},
    };
    const QByteArray filler = QByteArray("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!").repeated(3);
    for (const auto &[name, bytes, illFormed] : pieces) {
        for (qsizetype before = 0; before < 80; ++before) {
            for (qsizetype after : {0, 3, 40, 70}) {
                const QByteArray input = filler.left(before) + bytes + filler.mid(before, after);
                const std::vector<qsizetype> boundaries = characterBoundaries(input);
                const QByteArray want = decodeInPieces(input, boundaries);
                TerminalTranscriptDecoder decoder;
                QByteArray whole;
                const std::string where = std::string(name) + " at byte " + std::to_string(before) + ", " +
                                          std::to_string(after) + " bytes of text after it";
                EXPECT_EQ(decoder.append(input, whole), illFormed) << where;
                EXPECT_EQ(whole, want) << where;
                for (qsizetype cut : boundaries) {
                    if (cut > before && cut < before + bytes.size()) {
                        EXPECT_EQ(decodeInPieces(input, {cut}), want) << where << ", cut at " << cut;
                    }
                }
            }
        }
    }
}

// Random terminal-like input, cut at random character boundaries: the output never grows past the
// input and does not depend on where the input was cut.
TEST(TerminalTranscriptDecoder, OutputIsNeverLongerThanInputNorDependsOnCuts)
{
    const std::vector<QByteArray> alphabet = {"\x1b", "[", "]", "\\", "\a", "\r", "\n", "\t", "P", "X", "^", "_",
                                              "m",    "0", ";", "a",  "\b", "K", "D", "P", "2", "(", "#", "\x7f", "\xC2\x85", "\xC2\x9B",
                                              "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
                                              // the moves between the log and a bar below a region
                                              "\x1b[;2r", "\x1b[5H", "\x1b[r", "\x1b" "7", "\x1b" "8", "\x1b[A", "\x1b[J",
                                              "H", "r", "8", "A", "J"};
    QRandomGenerator random(20261210);
    for (int round = 0; round < 2000; ++round) {
        QByteArray input;
        const int pieces = random.bounded(1, 60);
        for (int i = 0; i < pieces; ++i)
            input += alphabet[random.bounded(int(alphabet.size()))];
        const QByteArray whole = decodeInPieces(input, {});
        ASSERT_LE(whole.size(), input.size()) << input.toHex().constData();

        const std::vector<qsizetype> boundaries = characterBoundaries(input);
        std::vector<qsizetype> cuts;
        for (qsizetype b : boundaries)
            if (random.bounded(3) == 0)
                cuts.push_back(b);
        ASSERT_EQ(decodeInPieces(input, cuts), whole) << input.toHex().constData();
    }
}

// A bar is one row of the terminal: text that would make it longer than a row could ever be is
// dropped, whatever it arrives in.
TEST(TerminalTranscriptDecoder, KeepsTheBarToARowsWorth)
{
    // Rewritten in place it keeps its length; a wider character that would lengthen it is dropped.
    const QByteArray input = "\x1b[1;4r\x1b[5;1H" + QByteArray(3 * TerminalTranscriptDecoder::kMaximumBar, 'x') +
                             "\rab\xE2\x82\xAC\x1b" "8log";
    const QByteArray want = "log\nab" + QByteArray(TerminalTranscriptDecoder::kMaximumBar - 2, 'x');
    EXPECT_EQ(decodeInPieces(input, {}), want);
    EXPECT_EQ(decodeInPieces(input, {20, 5000, 5001, 12300}), want);

    // Redrawn whole, with the cursor saved and restored, it is cut as well.
    const QByteArray redraw = "\x1b[1;4r\x1b" "7\x1b[5;1H" +
                              QByteArray(3 * TerminalTranscriptDecoder::kMaximumBar, 'y') + "\x1b" "8log";
    const QByteArray redrawn = "log\n" + QByteArray(TerminalTranscriptDecoder::kMaximumBar, 'y');
    EXPECT_EQ(decodeInPieces(redraw, {}), redrawn);
    EXPECT_EQ(decodeInPieces(redraw, {20, 5000, 5001, 12300}), redrawn);
}
} // namespace
