// Names from outside inside the hub's own sentences, and texts with lines of their own: what such a
// text holds of invisible controls is shown, never obeyed, so it cannot reorder what the user reads.
#include "core/ShownText.h"

#include <gtest/gtest.h>

namespace
{
const QString kFsi = QStringLiteral("\u2068");
const QString kPdi = QStringLiteral("\u2069");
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

class OwnLines : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(OwnLines, ShowTheirControlsAndKeepTheirLayout)
{
    EXPECT_EQ(showntext::controlsShown(GetParam().in), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnLines,
    ::testing::Values(TextCase{"PlainStaysAsItIs", QStringLiteral("total 8\n-rw-r--r-- 1 a b"),
                                QStringLiteral("total 8\n-rw-r--r-- 1 a b")},
                      TextCase{"OverrideIsShown", QStringLiteral("photo\u202Egnp.exe"),
                                QStringLiteral("photo<U+202E>gnp.exe")},
                      TextCase{"TabsAndLineBreaksStay", QStringLiteral("a\tb\r\nc\u202Ad"),
                                QStringLiteral("a\tb\r\nc<U+202A>d")},
                      TextCase{"ControlsAreShown", QStringLiteral("\u0007\u009B"), QStringLiteral("<U+0007><U+009B>")},
                      TextCase{"RightToLeftTextIsNotAControl", kHebrew, kHebrew}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
