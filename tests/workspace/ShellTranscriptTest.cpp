#include "workspace/ShellTranscript.h"

#include "core/Utf8.h"

#include <gtest/gtest.h>

namespace
{
constexpr quint8 kOut = 1;
constexpr quint8 kErr = 2;

QByteArray text(const ShellTranscript &transcript)
{
    return transcript.utf8().toByteArray();
}

// Characters of one to four bytes, cut at every pair of byte offsets: whatever the cuts, the
// transcript shows the characters whole.
TEST(ShellTranscript, MultiByteCharactersCutAnywhereArriveWhole)
{
    const QByteArray whole = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80" "d";
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        for (qsizetype second = cut; second <= whole.size(); ++second) {
            ShellTranscript transcript;
            transcript.append(QByteArrayView(whole).first(cut), kOut);
            transcript.append(QByteArrayView(whole).sliced(cut, second - cut), kOut);
            transcript.append(QByteArrayView(whole).sliced(second), kOut);
            ASSERT_EQ(text(transcript), whole) << "cuts at " << cut << " and " << second;
        }
    }
}

TEST(ShellTranscript, ChannelsHoldTheirBytesBackApart)
{
    ShellTranscript apart;
    apart.append("\xE2\x82", kOut);
    apart.append("\xAC", kErr);
    EXPECT_EQ(text(apart), "");

    ShellTranscript together;
    together.append("x\xE2\x82", kOut);
    together.append("err\n", kErr);
    together.append("\xAC", kOut);
    EXPECT_EQ(text(together), "xerr\n\xE2\x82\xAC");
}

struct InvalidCase
{
    const char *name;
    std::vector<QByteArray> messages;
    QByteArray shown;
};

class InvalidOutput : public ::testing::TestWithParam<InvalidCase>
{
};

TEST_P(InvalidOutput, IsHeldBackUntilFiveBytesThenShownReplaced)
{
    ShellTranscript transcript;
    for (const QByteArray &message : GetParam().messages)
        transcript.append(message, kOut);
    EXPECT_EQ(text(transcript), GetParam().shown);
}

const QByteArray kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidOutput,
    ::testing::Values(
        InvalidCase{"LoneInvalidByteAndThreeValidAreHeldBack", {"\xFF" "abc"}, ""},
        InvalidCase{"FifthByteShowsAllFive", {"\xFF" "abc", "d"}, kReplacement + "abcd"},
        InvalidCase{"ValidTextBeforeAnInvalidTailIsShown", {"abcd\xFF"}, "abcd"},
        InvalidCase{"InvalidByteInsideLongOutputIsReplaced", {"ab\xFF" "cdefgh"}, "ab" + kReplacement + "cdefgh"},
        InvalidCase{"TruncatedSequenceIsOneReplacement", {"\xF0\x9F\x98" "xyzw"}, kReplacement + "xyzw"},
        InvalidCase{"SurrogateIsInvalid", {"\xED\xA0\x80" "xy"}, kReplacement.repeated(3) + "xy"},
        InvalidCase{"OverlongFormIsInvalid", {"\xC0\xAF" "xyz"}, kReplacement.repeated(2) + "xyz"},
        InvalidCase{"BeyondU10FFFFIsInvalid", {"\xF4\x90\x80\x80" "x"}, kReplacement.repeated(4) + "x"},
        InvalidCase{"ReplacementPassesThroughTheDecoder", {"\xFF\x1b[31mred"}, kReplacement + "red"},
        InvalidCase{"HeldBackStartNotContinuedIsReplaced", {"ab\xE2\x82", "xyz"}, "ab" + kReplacement + "xyz"},
        InvalidCase{"CompletedCharacterBeforeInvalidOutput", {"a\xE2\x82", "\xAC\xFF" "bcde"},
                    "a\xE2\x82\xAC" + kReplacement + "bcde"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each channel keeps its own place in a sequence, but both write to one line, as to one screen: what
// standard output writes after standard error's carriage return overwrites it.
TEST(ShellTranscript, OutputIsCleanedPerChannelWithStateAcrossMessages)
{
    ShellTranscript transcript;
    transcript.append("\x1b[3", kOut);
    transcript.append("a\r", kErr);
    transcript.append("1mred\r", kOut);
    transcript.append("\nb", kErr);
    transcript.append("\n", kOut);
    EXPECT_EQ(text(transcript), "red\nb\n");
}

// A bar below the scroll region is one for the terminal, whichever channel draws it or writes the
// log above it; an ill-formed message, taken back and shown replaced, leaves it whole; the cap
// keeps it while the log goes on.
TEST(ShellTranscript, ABarStaysOnceBelowTheLog)
{
    ShellTranscript transcript;
    transcript.append("\x1b[1;4ra\r\n\x1b" "7\x1b[5;1HP 1%\x1b" "8", kOut);
    transcript.append("warning\r\n", kErr);
    EXPECT_EQ(text(transcript), "a\nwarning\n\nP 1%");
    transcript.append("b\xFF" "cdef\r\n", kOut);
    EXPECT_EQ(text(transcript), "a\nwarning\nb" + kReplacement + "cdef\n\nP 1%");
    transcript.append("\x1b" "7\x1b[5;1HP 2%\x1b" "8", kErr);
    const QByteArray line = QByteArray("a log line of the run\r\n");
    for (int i = 0; i < 2 * ShellTranscript::kMaximumBytes / line.size(); ++i)
        transcript.append(line, kOut);
    const QByteArray kept = text(transcript);
    EXPECT_LE(kept.size(), ShellTranscript::kMaximumBytes);
    EXPECT_TRUE(kept.endsWith("a log line of the run\n\nP 2%"));
    EXPECT_EQ(kept.count("P 2%"), 1);
}

// Output may be cut inside a redraw of the bar, which then leaves the cursor on the bar, as a
// terminal's would be: the other channel's output and the output after a reset of the channels are
// written there.
TEST(ShellTranscript, ARedrawCutShortLeavesTheCursorOnTheBar)
{
    const QByteArray start = "\x1b[1;4r\x1b" "7\x1b[5;0f\x1b[42mP [ 5";
    const QByteArray rest = "%]\x1b[49m [#.]\x1b" "8log\r\n";
    ShellTranscript other;
    other.append(start, kOut);
    other.append("x", kErr);
    other.append(rest, kOut);
    EXPECT_EQ(text(other), "log\n\nP [ 5x%] [#.]");

    ShellTranscript reset;
    reset.append(start, kOut);
    reset.resetChannels();
    reset.append(rest, kOut);
    EXPECT_EQ(text(reset), "log\n\nP [ 5%] [#.]");
}

// Past the cap the transcript keeps its last bytes, starting on a whole character.
TEST(ShellTranscript, IsCappedAtItsLastBytesOnAWholeCharacter)
{
    ShellTranscript transcript;
    QByteArray all;
    const QByteArray euro = "\xE2\x82\xAC";
    for (int i = 0; i < 300000; ++i) {
        const QByteArray piece = i % 7 == 0 ? QByteArray("x\n") : euro;
        all += piece;
        transcript.append(piece, kOut);
        ASSERT_LE(transcript.utf8().size(), ShellTranscript::kMaximumBytes);
    }
    const QByteArray kept = text(transcript);
    EXPECT_GE(kept.size(), ShellTranscript::kMaximumBytes - 2);
    EXPECT_TRUE(all.endsWith(kept));
    EXPECT_TRUE(utf8::isWellFormed(QByteArrayView(kept)));
}

TEST(ShellTranscript, ClearStartsAfreshWhileResetChannelsKeepsTheText)
{
    ShellTranscript transcript;
    transcript.append("kept\xE2\x82", kOut);
    transcript.resetChannels();
    transcript.append("\xAC", kOut);
    EXPECT_EQ(text(transcript), "kept");

    transcript.append("\xE2\x82", kOut);
    transcript.clear();
    EXPECT_TRUE(transcript.isEmpty());
    transcript.append("\xAC" "abcd", kOut);
    EXPECT_EQ(text(transcript), kReplacement + "abcd");
}
} // namespace
