// Names from outside inside the hub's own sentences, and texts with lines of their own: what such a
// text holds of invisible controls is shown, never obeyed, so it cannot reorder what the user reads.
#include "core/ShownText.h"

#include <gtest/gtest.h>

namespace
{
// The first-strong isolate and its closing pop directional isolate; name() wraps text that reads
// right to left in this pair, as the RightToLeftIsIsolated row expects.
const QString kFsi = QStringLiteral("\u2068");
const QString kPdi = QStringLiteral("\u2069");
// Four Hebrew letters with no controls: a right-to-left text that name() isolates and
// controlsShown() leaves as it is.
const QString kHebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");

struct TextCase
{
    const char *name;
    QString in;
    QString shown;
};

class NameInSentence : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NameInSentence, ShowsItsControlsAndKeepsItsDirectionInside)
{
    EXPECT_EQ(showntext::name(GetParam().in), GetParam().shown);
}

// Worked numbers: the long row has 800 characters and comes back as 256 from the start, one
// ellipsis and 256 from the end, 513 in all. CR LF together becomes one space, as do a tab and
// U+2028, and the C1 line break U+0085 also becomes a space rather than a shown code.
INSTANTIATE_TEST_SUITE_P(
    Table, NameInSentence,
    ::testing::Values(
        TextCase{"PlainStaysAsItIs", QStringLiteral("Cobalt"), QStringLiteral("Cobalt")},
        TextCase{"OverrideIsShown", QStringLiteral("photo\u202Egnp.exe"), QStringLiteral("photo<U+202E>gnp.exe")},
        TextCase{"IsolatesAndMarksAreShown", QStringLiteral("a\u2066b\u200Fc\u061Cd"),
                 QStringLiteral("a<U+2066>b<U+200F>c<U+061C>d")},
        TextCase{"LineBreaksAndTabsAreSpaces", QStringLiteral("two\r\nlines\tand\u2028more"),
                 QStringLiteral("two lines and more")},
        TextCase{"ControlsAreShown", QStringLiteral("nul\u0000bell\u0007c1\u0085"),
                 QStringLiteral("nul<U+0000>bell<U+0007>c1 ")},
        TextCase{"RightToLeftIsIsolated", kHebrew + QStringLiteral(".txt"), kFsi + kHebrew + QStringLiteral(".txt") + kPdi},
        TextCase{"MarkupStaysText", QStringLiteral("Acme <img src=\"x.png\">"), QStringLiteral("Acme <img src=\"x.png\">")},
        TextCase{"LongIsCutInTheMiddle", QString(400, u'a') + QString(400, u'z'),
                 QString(256, u'a') + QStringLiteral("\u2026") + QString(256, u'z')}),
    [](const auto &info) { return std::string(info.param.name); });

// The same kind of rows for controlsShown(), which keeps tabs and line breaks and adds no
// isolates, so a text with lines of its own keeps its layout.
class OwnLines : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(OwnLines, ShowTheirControlsAndKeepTheirLayout)
{
    EXPECT_EQ(showntext::controlsShown(GetParam().in), GetParam().shown);
}

// Unlike name(), the C1 control U+009B is shown as its code here rather than made a space. A
// right-to-left or Arabic letter mark stays only with right-to-left letters on both sides, a
// Hebrew vowel point counting as the letter before it; with a Latin letter on either side it is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnLines,
    ::testing::Values(TextCase{"PlainStaysAsItIs", QStringLiteral("total 8\n-rw-r--r-- 1 a b"),
                                QStringLiteral("total 8\n-rw-r--r-- 1 a b")},
                      TextCase{"OverrideIsShown", QStringLiteral("photo\u202Egnp.exe"),
                                QStringLiteral("photo<U+202E>gnp.exe")},
                      TextCase{"TabsAndLineBreaksStay", QStringLiteral("a\tb\r\nc\u202Ad"),
                                QStringLiteral("a\tb\r\nc<U+202A>d")},
                      TextCase{"ControlsAreShown", QStringLiteral("\u0007\u009B"), QStringLiteral("<U+0007><U+009B>")},
                      TextCase{"RightToLeftTextIsNotAControl", kHebrew, kHebrew},
                      TextCase{"EmbeddingAndIsolateAreShown", QStringLiteral("Ship \u202Bthe\u2067 tests"),
                                QStringLiteral("Ship <U+202B>the<U+2067> tests")},
                      // A right-to-left mark changes nothing between right-to-left letters, and
                      // right-to-left writing uses it there; between Latin letters it splits their run.
                      TextCase{"MarkBetweenLatinLettersIsShown", QStringLiteral("fi\u200Fx"),
                                QStringLiteral("fi<U+200F>x")},
                      TextCase{"MarkBetweenHebrewLettersStays", QStringLiteral("\u05E9\u05DC\u200F\u05D5\u05DD"),
                                QStringLiteral("\u05E9\u05DC\u200F\u05D5\u05DD")},
                      TextCase{"MarkAfterAVowelPointStays", QStringLiteral("\u05E9\u05B8\u200F\u05DC"),
                                QStringLiteral("\u05E9\u05B8\u200F\u05DC")},
                      TextCase{"ArabicLetterMarkBetweenArabicLettersStays", QStringLiteral("\u0628\u061C\u062A"),
                                QStringLiteral("\u0628\u061C\u062A")},
                      TextCase{"MarkAtALetterOfEachDirectionIsShown",
                                QStringLiteral("\u05E9\u200Fx y\u200F\u05E9"),
                                QStringLiteral("\u05E9<U+200F>x y<U+200F>\u05E9")},
                      // A left-to-right mark between right-to-left letters splits their run.
                      TextCase{"LeftToRightMarkBetweenHebrewLettersIsShown",
                                QStringLiteral("\u05E9\u05DC\u200E\u05D5\u05DD"),
                                QStringLiteral("\u05E9\u05DC<U+200E>\u05D5\u05DD")}),
    [](const auto &info) { return std::string(info.param.name); });

// What a copy of part of a shown text gives: the text as it came, its controls where their marks
// were, its line breaks where a line shows spaces, and the hub's own mark after it as it reads.
struct CopyCase
{
    const char *name;
    QString source;
    QString shown;
    // Half-open range of positions in the shown text: in kHostileShown, 12 to 15 covers the three
    // letters of "and" and nothing else.
    qsizetype from;
    qsizetype to;
    QString copied;
};

class CopiedFromShown : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(CopiedFromShown, GivesTheSource)
{
    const CopyCase &c = GetParam();
    // The copy must match the source characters behind the range, not the characters on display.
    EXPECT_EQ(showntext::sourceOf(c.source, c.shown, c.from, c.to), c.copied);
}

// Holds a right-to-left override, which controlsShown() turns into the eight characters of
// <U+202E>.
const QString kHostile = QStringLiteral("fix\u202E and tests");
const QString kHostileShown = QStringLiteral("fix<U+202E> and tests");

// Traces in kHostileShown: positions 3 to 10 hold "<U+202E>", so a range from 5, inside the mark,
// still gives the whole control. In the cut row controlsShown(kHostile, 3) shows "fix", and 0 to
// 10 spans those 3, the ellipsis and " (cut)", copied as it reads. In the line row "turn", one
// space for CR LF, "7" and the eight-character mark make 14, and the copy gives CR LF back.
INSTANTIATE_TEST_SUITE_P(
    Table, CopiedFromShown,
    ::testing::Values(
        CopyCase{"Whole", kHostile, kHostileShown, 0, kHostileShown.size(), kHostile},
        CopyCase{"AfterTheMark", kHostile, kHostileShown, 12, 15, QStringLiteral("and")},
        CopyCase{"PartOfTheMarkGivesItsControl", kHostile, kHostileShown, 5, 15,
                 QStringLiteral("\u202E and")},
        CopyCase{"PlainTextAsItIs", QStringLiteral("a hash 9f86d0"), QStringLiteral("a hash 9f86d0"), 2, 6,
                 QStringLiteral("hash")},
        CopyCase{"TheCutMarkAsItReads", kHostile, showntext::controlsShown(kHostile, 3) + QStringLiteral("\u2026 (cut)"),
                 0, 10, QStringLiteral("fix\u2026 (cut)")},
        CopyCase{"NoIsolateAroundTheCutMark", kHebrew + QStringLiteral(" tests"),
                 showntext::withOwnMark(kHebrew, QStringLiteral("\u2026 (cut)")), 0, 13,
                 kHebrew + QStringLiteral("\u2026 (cut)")},
        CopyCase{"LineBreaksOfALine", QStringLiteral("turn\r\n7\u202E"), showntext::line(QStringLiteral("turn\r\n7\u202E")),
                 0, 14, QStringLiteral("turn\r\n7\u202E")},
        CopyCase{"KeptMarkStays", QStringLiteral("\u05E9\u200F\u05DC"), QStringLiteral("\u05E9\u200F\u05DC"), 0, 3,
                 QStringLiteral("\u05E9\u200F\u05DC")}),
    [](const auto &info) { return std::string(info.param.name); });

// A text cut to what its place shows counts the marks it shows, and never ends inside a character
// or a mark.
TEST(ShownFits, CountsTheMarksItShows)
{
    // The second argument is a width in shown characters; the result is how many source characters
    // fit in it.
    EXPECT_EQ(showntext::shownFits(QStringLiteral("abc"), 3), 3);
    // With 9 only "ab" fits: the mark takes 8 shown characters, so a, b and the mark need 10, and
    // the mark is taken whole or not at all.
    EXPECT_EQ(showntext::shownFits(QStringLiteral("ab\u202Ec"), 9), 2);
    EXPECT_EQ(showntext::shownFits(QStringLiteral("ab\u202Ec"), 10), 3);
    // Each e with its combining acute takes 2; a width of 3 holds the first pair but not half of
    // the second, so the result is 2.
    EXPECT_EQ(showntext::shownFits(QStringLiteral("e\u0301e\u0301"), 3), 2);
    // Here the second argument counts source characters: the first three, the mark included, show
    // as "ab<U+202E>".
    EXPECT_EQ(showntext::controlsShown(QStringLiteral("ab\u202Ec"), 3), QStringLiteral("ab<U+202E>"));
}
} // namespace
