/*
 * Table tests of the display-text helpers. Each name case runs through both line and name: line
 * turns line breaks and tabs into single spaces and writes every other control, direction controls
 * among them, as <U+XXXX>; name does the same and, when the text holds right-to-left letters or
 * Arabic digits, wraps it in a first-strong isolate. Each tool-tip case runs through excerpt,
 * which by these tables keeps at most 400 characters, eight lines and the first 1,600 UTF-16
 * units, never splitting a character, and marks a cut with a trailing ellipsis.
 */
#include "ui/DisplayText.h"

#include <QString>

#include <gtest/gtest.h>

namespace
{
// FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE: the pair name puts around right-to-left text
// so that its direction does not spill into what surrounds it.
const QString kFsi = QStringLiteral("\u2068");
const QString kPdi = QStringLiteral("\u2069");

struct NameCase
{
    const char *name;
    QString in;
    QString line;  // displaytext::line
    QString shown; // displaytext::name
};

class DisplayName : public ::testing::TestWithParam<NameCase>
{
};

// The same input feeds both helpers; the two expectations differ only where name adds the isolate
// pair.
TEST_P(DisplayName, IsOneLineWithItsControlsVisibleAndItsDirectionKeptIn)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(displaytext::line(c.in), c.line);
    EXPECT_EQ(displaytext::name(c.in), c.shown);
}

const QString kHebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"); // a four-letter word
// Arabic-Indic digits one to three: even after a Latin "v" they make name isolate the text.
const QString kArabicDigits = QStringLiteral("\u0661\u0662\u0663");

// The direction case lists U+2068 and U+2069 among what is escaped, so an isolate typed into a
// name can never pass for the pair name adds; in the break case "\r\n" yields one space, not two.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayName,
    ::testing::Values(
        NameCase{"PlainNameStaysAsItIs", QStringLiteral("atlas-web"), QStringLiteral("atlas-web"),
                 QStringLiteral("atlas-web")},
        NameCase{"MarkupStaysText", QStringLiteral("Acme <img src=\"x.png\">"),
                 QStringLiteral("Acme <img src=\"x.png\">"), QStringLiteral("Acme <img src=\"x.png\">")},
        // The classic disguise: shown as typed, never as "yp.png".
        NameCase{"RightToLeftOverrideIsShown", QStringLiteral("\u202Egnp.yp"), QStringLiteral("<U+202E>gnp.yp"),
                 QStringLiteral("<U+202E>gnp.yp")},
        NameCase{"EveryDirectionControlIsShown",
                 QStringLiteral("a\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061Cb"),
                 QStringLiteral("a<U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069><U+200E><U+200F>"
                                "<U+061C>b"),
                 QStringLiteral("a<U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069><U+200E><U+200F>"
                                "<U+061C>b")},
        NameCase{"LineBreaksAndTabsBecomeSpaces",
                 QStringLiteral("Acme\nWest\r\nEast\rNorth\u2028South\u2029Up\u0085Down\u000BLeft\u000CRight\tEnd"),
                 QStringLiteral("Acme West East North South Up Down Left Right End"),
                 QStringLiteral("Acme West East North South Up Down Left Right End")},
        NameCase{"OtherControlsAreShown", QStringLiteral("a") + QChar(0) + QStringLiteral("b\u001Bc\u007Fd\u009Be"),
                 QStringLiteral("a<U+0000>b<U+001B>c<U+007F>d<U+009B>e"),
                 QStringLiteral("a<U+0000>b<U+001B>c<U+007F>d<U+009B>e")},
        // Joiners and marks that belong to what they join are no direction controls.
        NameCase{"JoinersAndMarksStay", QStringLiteral("\U0001F469\u200D\U0001F4BB e\u0301"),
                 QStringLiteral("\U0001F469\u200D\U0001F4BB e\u0301"),
                 QStringLiteral("\U0001F469\u200D\U0001F4BB e\u0301")},
        NameCase{"RightToLeftNameIsIsolated", kHebrew + QStringLiteral(".txt"), kHebrew + QStringLiteral(".txt"),
                 kFsi + kHebrew + QStringLiteral(".txt") + kPdi},
        NameCase{"ArabicDigitsAreIsolated", QStringLiteral("v") + kArabicDigits, QStringLiteral("v") + kArabicDigits,
                 kFsi + QStringLiteral("v") + kArabicDigits + kPdi},
        NameCase{"AnOverrideInARightToLeftNameIsShownInsideTheIsolate", QStringLiteral("\u202E") + kHebrew,
                 QStringLiteral("<U+202E>") + kHebrew, kFsi + QStringLiteral("<U+202E>") + kHebrew + kPdi},
        NameCase{"EmptyStaysEmpty", QString(), QString(), QString()}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

struct ToolTipCase
{
    const char *name;
    QString in;
    QString shown;
};

class ToolTipCut : public ::testing::TestWithParam<ToolTipCase>
{
};

TEST_P(ToolTipCut, KeepsAFewLinesOfWholeCharacters)
{
    EXPECT_EQ(displaytext::excerpt(GetParam().in), GetParam().shown);
}

const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // eight units, one character
// One letter carrying 5000 combining marks: a single character of 5001 units, longer than the
// 1,600 units read.
const QString kZalgo = QStringLiteral("a") + QStringLiteral("\u0301").repeated(5000);

// Worked cuts: 401 emoji are 802 units and keep 400, so the limit counts characters, not units;
// twenty "line\r\n" keep seven whole lines and the eighth's text, whose break gives way to the
// ellipsis; 100 "word " are 500 characters, and the first 400 end in a space that is dropped,
// leaving 79 whole words and "word".
INSTANTIATE_TEST_SUITE_P(
    Table, ToolTipCut,
    ::testing::Values(
        ToolTipCase{"ShortTextIsWhole", QStringLiteral("Checked by the evaluator"),
                    QStringLiteral("Checked by the evaluator")},
        ToolTipCase{"MarkupIsKeptAsText", QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>")},
        ToolTipCase{"FourHundredCharactersAreWhole", QStringLiteral("a").repeated(400),
                    QStringLiteral("a").repeated(400)},
        ToolTipCase{"OneMoreIsCut", QStringLiteral("a").repeated(401), QStringLiteral("a").repeated(400) + u'\u2026'},
        ToolTipCase{"AMegabyteWordIsCut", QStringLiteral("f").repeated(1 << 20),
                    QStringLiteral("f").repeated(400) + u'\u2026'},
        ToolTipCase{"SurrogatePairsStayWhole", QStringLiteral("\U0001F600").repeated(401),
                    QStringLiteral("\U0001F600").repeated(400) + u'\u2026'},
        ToolTipCase{"MarksStayWithTheirLetter", QStringLiteral("e\u0301").repeated(401),
                    QStringLiteral("e\u0301").repeated(400) + u'\u2026'},
        // Only the first 1,600 units are read: 200 of these, of which the last may go on past them.
        ToolTipCase{"JoinedSequencesStayWhole", kFamily.repeated(401), kFamily.repeated(199) + u'\u2026'},
        ToolTipCase{"AStackOfMarksIsCutBetweenCodePoints", kZalgo, kZalgo.first(1600) + u'\u2026'},
        ToolTipCase{"SevenLineBreaksAreWhole", QStringLiteral("line\n").repeated(7) + QStringLiteral("last"),
                    QStringLiteral("line\n").repeated(7) + QStringLiteral("last")},
        ToolTipCase{"EightLinesAtMost", QStringLiteral("line\r\n").repeated(20),
                    QStringLiteral("line\r\n").repeated(7) + QStringLiteral("line\u2026")},
        ToolTipCase{"SpaceBeforeTheCutIsDropped", QStringLiteral("word ").repeated(100),
                    QStringLiteral("word ").repeated(79) + QStringLiteral("word\u2026")}),
    [](const ::testing::TestParamInfo<ToolTipCase> &info) { return std::string(info.param.name); });
} // namespace
