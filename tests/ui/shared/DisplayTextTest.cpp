#include "ui/shared/DisplayText.h"

#include <QString>

#include <gtest/gtest.h>

namespace
{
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

TEST_P(DisplayName, IsOneLineWithItsControlsVisibleAndItsDirectionKeptIn)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(displaytext::line(c.in), c.line);
    EXPECT_EQ(displaytext::name(c.in), c.shown);
}

const QString kHebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"); // a four-letter word
const QString kArabicDigits = QStringLiteral("\u0661\u0662\u0663");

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

const QString kZalgo = QStringLiteral("a") + QStringLiteral("\u0301").repeated(5000);

TEST_P(ToolTipCut, KeepsAFewLinesOfWholeCharacters)
{
    EXPECT_EQ(displaytext::excerpt(GetParam().in), GetParam().shown);
}

const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // eight units, one character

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

// Nothing is put into a text for wrapping: what a view shows of a text it does not cut, and so what
// is selected and copied from it, is the text as it came, however long its runs without a place to
// break (a link, a hash, a minified line), and whatever its characters are made of.
struct CopyCase
{
    const char *name;
    QString in;
};

class CopiesAsShown : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(CopiesAsShown, ATextThatFitsIsShownAsItCame)
{
    const QString &in = GetParam().in;
    EXPECT_EQ(displaytext::body(in), in);
    EXPECT_EQ(displaytext::body(in, displaytext::kUpdateUnits), in);
    EXPECT_EQ(displaytext::excerpt(in), in);
    EXPECT_EQ(displaytext::line(in), in);
    EXPECT_FALSE(displaytext::bodyCuts(in));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopiesAsShown,
    ::testing::Values(
        CopyCase{"ALink", QStringLiteral("https://builds.example.test/artifacts/") +
                              QStringLiteral("0123456789abcdef").repeated(12) + QStringLiteral("?page=2&view=all")},
        CopyCase{"AHash", QStringLiteral("0123456789abcdef").repeated(16)},
        CopyCase{"AMinifiedLine", QStringLiteral("a=1;b=function(c){return(c+a)};").repeated(12)},
        CopyCase{"CombiningMarks", QStringLiteral("e\u0301\u0323").repeated(130)},
        CopyCase{"Emoji", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FD").repeated(30)},
        CopyCase{"NoBreakSpaces", (QStringLiteral("w").repeated(60) + QChar(0xA0)).repeated(5)}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

TEST(DisplayBody, IsCutBetweenWholeCharactersAndSaysSo)
{
    using displaytext::body;
    using displaytext::kBodyUnits;
    const QString kCutMark = displaytext::kCutMark.toString();
    const QString atCap = QStringLiteral("word").repeated(kBodyUnits / 4);
    ASSERT_EQ(atCap.size(), kBodyUnits);
    EXPECT_EQ(body(atCap), atCap);
    EXPECT_FALSE(displaytext::bodyCuts(atCap));
    EXPECT_EQ(body(atCap + u'x'), atCap + kCutMark);
    EXPECT_TRUE(displaytext::bodyCuts(atCap + u'x'));
    // Lines are kept as they are.
    const QString lines = QStringLiteral("first\n\nthird\r\n");
    EXPECT_EQ(body(lines), lines);
    EXPECT_EQ(body(QString()), QString());

    // A character across the cap is left out whole.
    const QString start = QStringLiteral("a ").repeated(kBodyUnits / 2 - 1) + u'b';
    EXPECT_EQ(body(start + QStringLiteral("\U0001F600c")), start + kCutMark);
    EXPECT_EQ(body(start.chopped(1) + QStringLiteral("e\u0301\u0302z")), start.chopped(1) + kCutMark);

    // A megabyte in one word: its first units and the mark.
    EXPECT_EQ(body(QString(1 << 20, u'f')), QString(kBodyUnits, u'f') + kCutMark);

    // A smaller cap for a narrow cell.
    EXPECT_EQ(body(QString(5000, u'x'), displaytext::kCellUnits), QString(displaytext::kCellUnits, u'x') + kCutMark);
}

// A body's bound counts what it shows: each control it shows takes the units of its mark. A text
// already shown (one of the hub's sentences, whose names were isolated as it was made) is only cut:
// the isolate around such a name is the hub's own and stays unseen.
TEST(DisplayBody, CountsTheMarksItShowsAndCutsShownTextsOnly)
{
    const QString overrides(5000, u'\u202E');
    EXPECT_EQ(displaytext::body(overrides), QStringLiteral("<U+202E>").repeated(512) + displaytext::kCutMark.toString());
    EXPECT_TRUE(displaytext::bodyCuts(QStringLiteral("a").repeated(4095) + u'\u202E'));
    EXPECT_TRUE(displaytext::excerptCuts(QStringLiteral("a").repeated(401)));
    EXPECT_FALSE(displaytext::excerptCuts(QStringLiteral("fix\u202E")));

    const QString sentence = QStringLiteral("Workspace changed to ") + kFsi + kHebrew + kPdi + u'.';
    EXPECT_EQ(displaytext::shownExcerpt(sentence), sentence);
    EXPECT_EQ(displaytext::shownBody(sentence), sentence);
    EXPECT_EQ(displaytext::excerpt(sentence),
              QStringLiteral("Workspace changed to <U+2068>") + kHebrew + QStringLiteral("<U+2069>."));
}

// Names and one-line texts keep their start and their end, as a name elided in the middle does.
TEST(DisplayName, ALongNameKeepsItsStartAndItsEnd)
{
    const QString half(displaytext::kLineUnits / 2, u'm');
    const QString longName = QStringLiteral("start-") + QString(100000, u'm') + QStringLiteral("-end");
    const QString shown = displaytext::name(longName);
    EXPECT_EQ(shown, QStringLiteral("start-") + half.first(half.size() - 6) + u'\u2026' + half.first(half.size() - 4) +
                         QStringLiteral("-end"));
    // Right-to-left names keep their isolates around what is shown.
    const QString hebrew = QStringLiteral("\u05E9").repeated(1000);
    const QString isolated = displaytext::name(hebrew);
    EXPECT_TRUE(isolated.startsWith(kFsi) && isolated.endsWith(kPdi));
    EXPECT_TRUE(isolated.contains(u'\u2026'));
    // A name of exactly the bound stays whole.
    EXPECT_EQ(displaytext::line(QString(displaytext::kLineUnits, u'n')), QString(displaytext::kLineUnits, u'n'));
}

} // namespace
