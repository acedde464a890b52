#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include "core/Utf8.h"

#include <gtest/gtest.h>

namespace
{
constexpr quint8 kOut = 1;
constexpr quint8 kErr = 2;

QByteArray text(const ShellTranscript &transcript)
{
    return transcript.utf8();
}

// Characters of one to four bytes, cut at every pair of byte offsets: whatever the cuts, the
// transcript shows the characters whole.
TEST(ShellTranscript, MultiByteCharactersCutAnywhereArriveWhole)
{
    const QByteArray whole = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80" "d";
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        for (qsizetype second = cut; second <= whole.size(); ++second) {
            ShellTranscript transcript(LocalScreen::factory());
            transcript.append(QByteArrayView(whole).first(cut), kOut);
            transcript.append(QByteArrayView(whole).sliced(cut, second - cut), kOut);
            transcript.append(QByteArrayView(whole).sliced(second), kOut);
            ASSERT_EQ(text(transcript), whole) << "cuts at " << cut << " and " << second;
        }
    }
}

TEST(ShellTranscript, ChannelsHoldTheirBytesBackApart)
{
    ShellTranscript apart(LocalScreen::factory());
    apart.append("\xE2\x82", kOut);
    apart.append("\xAC", kErr);
    EXPECT_EQ(text(apart), "");

    ShellTranscript together(LocalScreen::factory());
    together.append("x\xE2\x82", kOut);
    together.append("err\r\n", kErr);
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
    ShellTranscript transcript(LocalScreen::factory());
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
                    "a\xE2\x82\xAC" + kReplacement + "bcde"},
        // What no terminal shows: DEL and the C1 controls, which start no sequence either.
        InvalidCase{"DeleteAndC1ControlsAreLeftOut", {"a\x7f" "b\xC2\x85" "c\xC2\x9B" "31md"}, "abc31md"}),
    [](const auto &info) { return std::string(info.param.name); });

// Both channels write to one terminal, as a pseudo-terminal's output does: what standard error
// writes after standard output's carriage return overwrites it, and a sequence cut between two
// messages of a channel is still one.
TEST(ShellTranscript, ChannelsShareOneScreen)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.append("building 10%\x1b[3", kOut);
    transcript.append("2mx", kOut);
    transcript.append("\r\x1b[Kwarning: slow\r\n", kErr);
    transcript.append("building 20%", kOut);
    EXPECT_EQ(text(transcript), "warning: slow\nbuilding 20%");
}

// Past the cap the transcript keeps its last bytes, starting on a whole character.
TEST(ShellTranscript, IsCappedAtItsLastBytesOnAWholeCharacter)
{
    ShellTranscript transcript(LocalScreen::factory());
    QByteArray all;
    const QByteArray euro = "\xE2\x82\xAC";
    for (int i = 1; i <= 300000; ++i) {
        const QByteArray piece = i % 7 == 0 ? QByteArray("x\r\n") : euro;
        all += piece;
        transcript.append(piece, kOut);
        if (i % 1000 == 0) {
            ASSERT_LE(transcript.utf8().size(), ShellTranscript::kMaximumBytes);
        }
    }
    all += "\r\n";
    transcript.append("\r\n", kOut);
    // The last lines are on the screen, the cursor on the blank row below them.
    const QByteArray kept = text(transcript);
    EXPECT_GE(kept.size(), ShellTranscript::kMaximumBytes - 3);
    EXPECT_TRUE(all.replace("\r\n", "\n").endsWith(kept + '\n'));
    EXPECT_TRUE(utf8::isWellFormed(QByteArrayView(kept)));
}

TEST(ShellTranscript, ClearStartsAfreshWhileFinishKeepsTheText)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.append("kept\xE2\x82", kOut);
    transcript.finish();
    transcript.append("\xAC", kOut);
    EXPECT_EQ(text(transcript), "kept");

    transcript.append("\xE2\x82", kOut);
    transcript.clear();
    EXPECT_TRUE(transcript.isEmpty());
    transcript.append("\xAC" "abcd", kOut);
    EXPECT_EQ(text(transcript), kReplacement + "abcd");
}
} // namespace
