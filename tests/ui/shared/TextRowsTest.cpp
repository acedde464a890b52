// A long text (a research document, the thinking, a full view) as the rows of a list view, set whole
// or streamed: however it came to be, the rows are the text's lines, a long line in rows of at most
// textbreaks::kRowUnits that join to the line again, and growing and losing its start costs the rows
// that changed, and setting it anew removes and inserts rows: never a reset.
#include "ui/shared/TextRows.h"
#include "ui/OutsidePlaces.h"

#include "core/TextBreaks.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
QStringList rowsOf(const TextRows &rows)
{
    return outsideplaces::shownRows(rows);
}

QStringList rowsOfText(const QString &text)
{
    TextRows whole;
    whole.setText(text);
    return rowsOf(whole);
}

// Pieces of a stream, cut anywhere but inside a line end or a character: words, line ends, a long
// run of one character, marks and emoji.
QStringList pieces(quint32 seed, int count)
{
    const QStringList pool{QStringLiteral("word "),
                           QStringLiteral("\n"),
                           QStringLiteral("\r\n"),
                           QString(700, u'h'),
                           QStringLiteral("e\u0301"),
                           QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                           QStringLiteral("https://builds.example.test/") + QString(300, u'a')};
    QRandomGenerator random(seed);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(pool.at(random.bounded(int(pool.size()))));
    return out;
}

struct RowsCase
{
    const char *name;
    QString text;
    QStringList rows;
};

class TextRowsOf : public ::testing::TestWithParam<RowsCase>
{
};

TEST_P(TextRowsOf, AreItsLinesWithLongOnesInPieces)
{
    TextRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setText(GetParam().text);
    EXPECT_EQ(rowsOf(rows), GetParam().rows);
}

const qsizetype kRow = textbreaks::kRowUnits;
const QString kWords = QStringLiteral("word ").repeated(1000); // 5,000 units

INSTANTIATE_TEST_SUITE_P(
    Table, TextRowsOf,
    ::testing::Values(
        RowsCase{"Empty", QString(), {}}, RowsCase{"Lines", QStringLiteral("a\nb\r\nc"), {"a", "b", "c"}},
        RowsCase{"EmptyLinesStayAndTheLastLineFeedOpensNone", QStringLiteral("a\n\n\nb\n"), {"a", "", "", "b"}},
        RowsCase{"ALineOfTheRowsLengthIsOneRow", QString(kRow, u'x'), {QString(kRow, u'x')}},
        RowsCase{"ALongWordIsCutAtTheRowsLength",
                 QString(5000, u'x'),
                 {QString(kRow, u'x'), QString(kRow, u'x'), QString(5000 - 2 * kRow, u'x')}},
        // Words end their rows, as a reader breaks a line: after the last space within a row.
        RowsCase{"ALongLineOfWordsEndsItsRowsAfterASpace",
                 kWords,
                 {kWords.first(2045), kWords.sliced(2045, 2045), kWords.sliced(4090)}},
        RowsCase{"APairIsNotCut",
                 QString(kRow - 1, u'x') + QStringLiteral("\U0001F600y"),
                 {QString(kRow - 1, u'x'), QStringLiteral("\U0001F600y")}}),
    [](const ::testing::TestParamInfo<RowsCase> &info) { return std::string(info.param.name); });

// Ten megabytes in one line or in many: every row bounded, and the rows give the text back.
TEST(TextRows, ALargeTextGivesBoundedRowsThatMakeItAgain)
{
    for (const bool oneLine : {true, false}) {
        QString text(9999999, u'x');
        if (!oneLine)
            for (qsizetype at = 79; at < text.size(); at += 80)
                text[at] = u'\n';
        TextRows rows;
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        rows.setText(text);
        EXPECT_EQ(rows.rowCount(), oneLine ? (text.size() + kRow - 1) / kRow : 125000);
        const QStringList all = rowsOf(rows);
        EXPECT_TRUE(std::all_of(all.cbegin(), all.cend(), [](const QString &row) { return row.size() <= kRow; }));
        EXPECT_EQ(all.join(oneLine ? QString() : QStringLiteral("\n")), text);
        // The same text again changes nothing.
        rows.setText(text);
        EXPECT_EQ(inserted.count(), 1);
    }
}
// A stream appended piece by piece, its oldest pieces let go now and then as the projection lets
// its oldest reasoning blocks go: the rows are those of the text it holds, every step of the way.
TEST(TextRows, AStreamHasTheRowsOfTheTextItHolds)
{
    for (const quint32 seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        TextRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QStringList held;
        QRandomGenerator random(seed);
        for (const QString &piece : pieces(seed, 400)) {
            rows.append(piece);
            held.append(piece);
            if (random.bounded(5) == 0 && held.size() > 3) {
                const qsizetype drop = random.bounded(3) + 1;
                rows.removeFirst(held.mid(0, drop).join(QString()).size());
                held.remove(0, drop);
            }
            ASSERT_EQ(rows.text(), held.join(QString()));
        }
        EXPECT_EQ(rowsOf(rows), rowsOfText(rows.text()));
        for (const QString &row : rowsOf(rows))
            EXPECT_LE(row.size(), textbreaks::kRowUnits);
        EXPECT_EQ(resets.count(), 0);
    }
}

// A long line of characters of several units each is cut into rows between whole characters.
TEST(TextRows, ALongLineIsCutBetweenWholeCharacters)
{
    for (const QString &unit : {QStringLiteral("e\u0301"), QStringLiteral("\U0001F600")}) {
        const QString text = unit.repeated(5 * textbreaks::kRowUnits / unit.size());
        TextRows rows;
        rows.setText(text);
        const QStringList shown = rowsOf(rows);
        EXPECT_EQ(shown.join(QString()), text);
        for (const QString &row : shown)
            EXPECT_TRUE(row.size() <= textbreaks::kRowUnits && row.size() % unit.size() == 0) << "a character was cut";
    }
}

// Losing the start of the text keeps the rows after it as they were and shortens the one it cuts;
// all of it gone leaves no row.
TEST(TextRows, LosingTheStartKeepsTheRowsAfterIt)
{
    TextRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setText(QStringLiteral("first\nsecond\nthird"));
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    rows.removeFirst(8); // "first\nse"
    EXPECT_EQ(rowsOf(rows), QStringList({"cond", "third"}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    rows.removeFirst(4); // "cond": an empty line stays before its line end
    EXPECT_EQ(rowsOf(rows), QStringList({"", "third"}));
    EXPECT_EQ(rowsOf(rows), rowsOfText(rows.text()));
    rows.removeFirst(1);
    EXPECT_EQ(rowsOf(rows), QStringList({"third"}));
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    rows.removeFirst(100);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_TRUE(rows.text().isEmpty());
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(reset.count(), 0);
    rows.append(QStringLiteral("again"));
    EXPECT_EQ(rowsOf(rows), QStringList({"again"}));
}

// A text set anew (a new turn's thinking, a project switch's empty one, another document) takes the
// old rows away and puts the new ones in, never as a reset: a list view resets by cancelling the row
// it is still making by its index, which the reset has taken away.
TEST(TextRows, ATextSetAnewRemovesAndInsertsItsRows)
{
    TextRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    rows.setText(QStringLiteral("first\nsecond\nthird"));
    rows.setText(QStringLiteral("other"));
    EXPECT_EQ(rowsOf(rows), QStringList({"other"}));
    rows.setText(QString());
    EXPECT_EQ(rows.rowCount(), 0);
    rows.setText(QString());
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(inserted.count(), 2);
    ASSERT_EQ(inserted.at(0).at(2).toInt(), 2);
}

// A row shows its invisible controls as marks, and keeps the row as it came for a copy of it.
TEST(TextRows, ShowsControlsAndKeepsTheSource)
{
    TextRows rows;
    rows.setText(QStringLiteral("Ship \u202Ethe tests\nplain"));
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rowsOf(rows), (QStringList{QStringLiteral("Ship <U+202E>the tests"), QStringLiteral("plain")}));
    EXPECT_EQ(rows.data(rows.index(0), TextRows::SourceRole).toString(), QStringLiteral("Ship \u202Ethe tests"));
}
} // namespace
