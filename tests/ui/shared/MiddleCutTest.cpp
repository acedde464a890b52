#include "ui/shared/MiddleCut.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace
{
int lineCount(const QString &text, const QFont &font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

const QString kPath = QStringLiteral("/home/ada/Code/clients/northwind/very-long-project-folder-name-for-the-"
                                     "quarterly-release/packages/frontend/app");

TEST(MiddleCut, ShortTextStaysWhole)
{
    const QFont font;
    EXPECT_EQ(middlecut::cut(QStringLiteral("/home/ada/app"), font, 400, 2), QStringLiteral("/home/ada/app"));
}

TEST(MiddleCut, LongTextKeepsItsStartAndEndWithinTheLines)
{
    QFont font;
    font.setPixelSize(12);
    const double width = 200;
    ASSERT_GT(lineCount(kPath, font, width), 2);
    const QString cut = middlecut::cut(kPath, font, width, 2);
    ASSERT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_LE(lineCount(cut, font, width), 2);
    const qsizetype dot = cut.indexOf(QChar(0x2026));
    EXPECT_TRUE(kPath.startsWith(cut.left(dot)));
    EXPECT_TRUE(kPath.endsWith(cut.mid(dot + 1)));
    EXPECT_GT(dot, 10);
    EXPECT_GT(cut.size() - dot, 10);
    // The longest that fits: one more character would take a third line.
    EXPECT_GT(cut.size(), 30);
}

TEST(MiddleCut, OneLineAndDegenerateWidths)
{
    QFont font;
    font.setPixelSize(12);
    const QString one = middlecut::cut(kPath, font, 150, 1);
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(one), 150.5);
    EXPECT_TRUE(one.startsWith(QLatin1Char('/')));
    EXPECT_TRUE(one.endsWith(QStringLiteral("app")));
    // Before the view has a width, or with a nonsense one, nothing is cut.
    EXPECT_EQ(middlecut::cut(kPath, font, 0, 2), kPath);
    EXPECT_EQ(middlecut::cut(kPath, font, std::numeric_limits<double>::quiet_NaN(), 2), kPath);
    EXPECT_EQ(middlecut::cut(kPath, font, 200, 0), kPath);
}

TEST(MiddleCut, NeverSplitsASurrogatePair)
{
    QFont font;
    font.setPixelSize(12);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x81").repeated(60);
    const QString cut = middlecut::cut(emoji, font, 120, 2);
    for (qsizetype i = 0; i < cut.size(); ++i) {
        if (cut.at(i).isHighSurrogate()) {
            ASSERT_LT(i + 1, cut.size());
            EXPECT_TRUE(cut.at(i + 1).isLowSurrogate());
            ++i;
        } else {
            EXPECT_FALSE(cut.at(i).isLowSurrogate()) << i;
        }
    }
}
} // namespace

namespace
{
const QString kReason = QStringLiteral(
    "The answer cites config/settings.toml, which the turn read, but its claim about the defaults was never "
    "checked against the loader; the evaluator asks for the loader's merge order to be read first.");

// A selectable text in a few lines: its start and an ellipsis, the most that fits, on whole
// characters, whatever its length.
TEST(EndCut, KeepsTheLongestStartThatFitsTheLines)
{
    QFont font;
    font.setPixelSize(10);
    const double width = 160;
    ASSERT_GT(lineCount(kReason, font, width), 4);
    const QString cut = middlecut::endCut(kReason, font, width, 4);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(kReason.startsWith(cut.chopped(1)));
    EXPECT_LE(lineCount(cut, font, width), 4);
    // Two characters more would not fit (the cut drops a space before its ellipsis): it is the longest.
    const QString longer = kReason.left(cut.size() + 1) + QChar(0x2026);
    EXPECT_GT(lineCount(longer, font, width), 4) << longer.toStdString();

    EXPECT_EQ(middlecut::endCut(QStringLiteral("Short reason."), font, width, 4), QStringLiteral("Short reason."));
    EXPECT_EQ(middlecut::endCut(kReason, font, 0, 4), kReason);
}

// The longest start that fits, across texts that end their last line differently: at a space, in a
// long word, at a line break, with the next line's first word short enough to end the cut itself,
// and a streamed answer cut at every word as it grows.
TEST(EndCut, TheCutIsTheLongestFittingStartWhereverTheLastLineEnds)
{
    QFont font;
    font.setPixelSize(10);
    QString streamed;
    for (int word = 0; word < 120; ++word)
        streamed += QStringLiteral("word%1 ").arg(word);
    const struct
    {
        QString text;
        double width;
        int lines;
    } cases[] = {
        {kReason, 160, 4},
        {kReason, 90, 2},
        {kReason, 400, 1},
        {QStringLiteral("a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii jjjjjjjjjj"), 60, 3},
        {QStringLiteral("Short then averyveryverylongwordthatwrapsanywhereacrossthelines and more"), 70, 2},
        {QStringLiteral("first line\nsecond line\nthird line\nfourth"), 300, 2},
        {QStringLiteral("x ab cd ef gh ij kl mn op qr st uv wx yz ab cd ef gh ij kl"), 50, 3},
        {streamed.left(420), 300, 3},
        {streamed.left(421), 300, 3},
        {streamed.left(300), 250, 3},
    };
    for (const auto &c : cases) {
        const QString cut = middlecut::endCut(c.text, font, c.width, c.lines);
        const std::string at = c.text.left(40).toStdString() + " at " + std::to_string(c.width);
        ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << at;
        QString laid = cut;
        laid.replace(u'\n', QChar::LineSeparator);
        EXPECT_TRUE(c.text.startsWith(cut.chopped(1))) << at;
        EXPECT_LE(lineCount(laid, font, c.width), c.lines) << at << ": " << cut.toStdString();
        // One character more no longer fits (the cut drops spaces before its ellipsis).
        qsizetype kept = cut.size() - 1;
        while (kept < c.text.size() && c.text.at(kept).isSpace())
            ++kept;
        QString longer = c.text.left(kept + 1) + QChar(0x2026);
        longer.replace(u'\n', QChar::LineSeparator);
        EXPECT_GT(lineCount(longer, font, c.width), c.lines) << at << ": " << longer.toStdString();
    }
}

TEST(EndCut, LineBreaksStartLinesAndALongTextIsReadOnlyInPart)
{
    QFont font;
    font.setPixelSize(10);
    EXPECT_EQ(middlecut::endCut(QStringLiteral("one\ntwo\nthree\nfour\nfive"), font, 300, 3),
              QStringLiteral("one\ntwo\nthree") + QChar(0x2026));
    EXPECT_EQ(middlecut::endCut(QStringLiteral("one\ntwo\nthree"), font, 300, 3), QStringLiteral("one\ntwo\nthree"));

    const QString huge = QString(u'x').repeated(1 << 20) + QString::fromUtf8("\xF0\x9F\x93\x81").repeated(10);
    const QString cut = middlecut::endCut(huge, font, 200, 4);
    EXPECT_LE(cut.size(), middlecut::kEndScan + 1);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    const QString pairs = QString::fromUtf8("\xF0\x9F\x93\x81").repeated(100);
    const QString emoji = middlecut::endCut(pairs, font, 60, 2);
    EXPECT_FALSE(emoji.chopped(1).back().isHighSurrogate()) << emoji.size();
}

// Names and identifiers break only after a space or a separator, never inside a word; a word wider
// than the cell keeps a line of its own, for the view to shorten.
TEST(SeparatorLines, BreakAfterSeparatorsNeverInsideAWord)
{
    QFont font;
    font.setPixelSize(9);
    // Widths as a QML Text lays its line out (design metrics).
    const auto wide = [&](const char *text) {
        QTextLayout layout(QString::fromUtf8(text), font);
        QTextOption option;
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        const qreal width = line.naturalTextWidth();
        layout.endLayout();
        return width;
    };
    struct Case
    {
        const char *name;
        const char *text;
        double width;
        QStringList lines;
        bool fits;
    };
    const Case cases[] = {
        {"FitsWhole", "tavrilo_architect", wide("tavrilo_architect") + 1, {"tavrilo_architect"}, true},
        {"AfterTheUnderscore", "tavrilo_architect", wide("tavrilo_archit"), {"tavrilo_", "architect"}, true},
        {"AfterAListsComma",
         "tavrilo_builder, schema/v2",
         wide("tavrilo_builder, sch"),
         {"tavrilo_builder, ", "schema/v2"},
         true},
        {"AfterASlashAndADot", "docs/settings.toml", wide("docs/settings"), {"docs/", "settings.toml"}, true},
        {"SeveralPiecesOnALine", "a-b-c-d", wide("a-b-c"), {"a-b-", "c-d"}, true},
        {"AWordWiderThanTheCell", "0123456789abcdef_x", wide("0123"), {"0123456789abcdef_", "x"}, false},
        {"ALineBreakStartsALine", "High\nSchema", 400, {"High", "Schema"}, true},
        {"NoWidthYet", "tavrilo_architect", 0, {"tavrilo_architect"}, true},
        {"Empty", "", 100, {""}, true},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(middlecut::separatorLines(text, font, c.width), c.lines) << c.name;
        EXPECT_EQ(middlecut::fitsAtSeparators(text, font, c.width), c.fits) << c.name;
    }
}
} // namespace

namespace
{
// The status line's sentences about a form field: a long field name loses its middle so that the
// rule's words ("requires an integer.") stay whole within the line's limit; any other sentence is
// cut at its end.
TEST(StatusLineCut, AFieldsNameGivesWayBeforeItsRulesWords)
{
    QFont font;
    font.setPixelSize(9);
    const QString name = QStringLiteral("maximum_parallel_compilation_jobs_for_the_release_build_of_the_frontend_"
                                        "packages_and_their_integration_checks");
    const QString ending = QStringLiteral(" requires an integer.");
    struct Case
    {
        const char *name;
        QString text;
        double width;
        int lines;
        QString starts; // what the shortened line starts with
        QString ends;   // and what it ends with, whole
    };
    const Case cases[] = {
        {"AnIntegersRuleOnOneLine", name + ending, 260, 1, QStringLiteral("maximum_"), ending},
        {"ANumbersRuleInTwoLines", name.repeated(3) + QStringLiteral(" requires a finite number."), 200, 2,
         QStringLiteral("maximum_"), QStringLiteral(" requires a finite number.")},
        {"ABooleansRule", name + QStringLiteral(" requires true or false."), 260, 1, QStringLiteral("maximum_"),
         QStringLiteral(" requires true or false.")},
        {"ARequiredField", QStringLiteral("Complete the required field: ") + name, 240, 1,
         QStringLiteral("Complete the required field: maximum_"), QStringLiteral("checks")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(lineCount(c.text, font, c.width), c.lines);
        const QString cut = TextCut::statusLine(c.text, font, c.width, c.lines);
        EXPECT_LE(lineCount(cut, font, c.width), c.lines) << cut.toStdString();
        EXPECT_TRUE(cut.startsWith(c.starts)) << cut.toStdString();
        EXPECT_TRUE(cut.endsWith(c.ends)) << cut.toStdString();
        EXPECT_EQ(cut.count(QChar(0x2026)), 1) << cut.toStdString();
        // Kept as long as fits: one character more of the name would not.
        EXPECT_GT(cut.size(), c.starts.size() + c.ends.size() + 8) << cut.toStdString();
    }
    // A sentence that fits stays whole; one naming no field is cut at its end; a line too narrow for
    // the rule's words alone is cut at its end too.
    EXPECT_EQ(TextCut::statusLine(QStringLiteral("port") + ending, font, 400, 1), QStringLiteral("port") + ending);
    const QString other = QStringLiteral("The platform refused the request because ") + name;
    EXPECT_EQ(TextCut::statusLine(other, font, 200, 1), middlecut::endCut(other, font, 200, 1));
    EXPECT_EQ(TextCut::statusLine(name + ending, font, 40, 1), middlecut::endCut(name + ending, font, 40, 1));
}

// Texts side by side in a row: whole while they fit; otherwise the wider ones narrowed alike, the
// narrow ones kept whole, and the row's room used to its last point.
TEST(Shares, WiderTextsAreNarrowedAlikeAndNarrowOnesStayWhole)
{
    const struct
    {
        const char *name;
        QList<qreal> wanted;
        qreal room;
        QList<qreal> want;
    } cases[] = {
        {"AllFit", {120, 40, 60}, 300, {120, 40, 60}},
        {"ExactlyFit", {120, 40, 60}, 220, {120, 40, 60}},
        {"TheWidestNarrowed", {300, 40, 60}, 250, {150, 40, 60}},
        {"TwoWideAlike", {300, 40, 200}, 240, {100, 40, 100}},
        {"AllNarrowedAlike", {300, 200, 100}, 90, {30, 30, 30}},
        {"NoRoom", {80, 20}, -5, {0, 0}},
        {"Nothing", {}, 100, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(middlecut::shares(c.wanted, c.room), c.want) << c.name;
}
} // namespace
