// Terminal output as plain text, for when no screen can draw it: every sequence removed, whole or
// split across messages, line ends made line feeds.

#include "workspace/TerminalTranscriptDecoder.h"

#include <gtest/gtest.h>

namespace
{
struct PlainCase
{
    const char *name;
    std::vector<QByteArray> messages;
    QByteArray shown;
};

class PlainText : public ::testing::TestWithParam<PlainCase>
{
};

TEST_P(PlainText, ShowsOnlyTheText)
{
    // One decoder takes every message in turn, so a sequence or a carriage return cut at a message
    // boundary is finished by the next message.
    TerminalTranscriptDecoder decoder;
    QByteArray shown;
    for (const QByteArray &message : GetParam().messages)
        shown += decoder.append(message);
    // Only the joined output is checked, so the test does not fix which message's output carries a
    // given line feed or character.
    EXPECT_EQ(shown, GetParam().shown);
    // The same output a byte at a time, where no character is cut: the state carries over.
    TerminalTranscriptDecoder bytewise;
    QByteArray whole;
    for (const QByteArray &message : GetParam().messages)
        whole += message;
    // Bytes equal to UTF-16 units only when every byte is ASCII: the tab case has 6 bytes but 3
    // characters, so it and the C1 case are fed only whole.
    if (whole.isValidUtf8() && whole.size() == QString::fromUtf8(whole).size()) {
        QByteArray byByte;
        for (const char byte : whole)
            byByte += bytewise.append(QByteArrayView(&byte, 1));
        EXPECT_EQ(byByte, GetParam().shown);
    }
}

// Each case is named by its name field, which must be unique and a valid test name, so a failure
// reports, for example, Table/PlainText.ShowsOnlyTheText/ColoursSplit.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainText,
    ::testing::Values(PlainCase{"Empty", {""}, ""}, PlainCase{"CrLfIsOneLineFeed", {"a\r\nb"}, "a\nb"},
                      PlainCase{"LoneCrIsALineFeed", {"a\rb"}, "a\nb"},
                      PlainCase{"LfCrIsTwo", {"a\n\rb"}, "a\n\nb"},
                      PlainCase{"CrLfSplitAcrossMessages", {"a\r", "\nb"}, "a\nb"},
                      PlainCase{"ABellBetweenCrAndLf", {"a\r\x07\nb"}, "a\nb"},
                      PlainCase{"Colours", {"\x1b[31mred\x1b[0m"}, "red"},
                      PlainCase{"ColoursSplit", {"\x1b[3", "1mred\x1b[0m"}, "red"},
                      PlainCase{"TitleEndedByBell", {"\x1b]0;t\x07x"}, "x"},
                      PlainCase{"TitleEndedByStringTerminator", {"\x1b]0;t\x1b\\x"}, "x"},
                      PlainCase{"AnEscapeInsideATitle", {"\x1b]0;t\x1b" "b\x07x"}, "x"},
                      PlainCase{"DeviceControlIsNotEndedByBell", {"\x1bPd\x07" "e\x1b\\x"}, "x"},
                      PlainCase{"ACharsetTakesOneCharacter", {"\x1b(B"}, "B"},
                      PlainCase{"BackspaceIsDropped", {"ab\x08" "c"}, "abc"},
                      PlainCase{"TabAndPastAsciiStay", {"\t\xC3\xA9\xEF\xBF\xBD"}, "\t\xC3\xA9\xEF\xBF\xBD"},
                      PlainCase{"C1ControlsAreDropped", {"a\xC2\x85\xC2\x9B" "b"}, "ab"}),
    [](const ::testing::TestParamInfo<PlainCase> &info) { return std::string(info.param.name); });
} // namespace
