// A research document as the rows of its list view: its lines, a long line in pieces of at most
// textbreaks::kRowUnits units that join to the line again.
#include "ui/material/DocumentRows.h"

#include "core/TextBreaks.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
QStringList rowsOf(const DocumentRows &rows)
{
    QStringList out;
    for (int row = 0; row < rows.rowCount(); ++row)
        out.append(rows.data(rows.index(row), DocumentRows::TextRole).toString());
    return out;
}

struct RowsCase
{
    const char *name;
    QString text;
    QStringList rows;
};

class DocumentRowsOf : public ::testing::TestWithParam<RowsCase>
{
};

TEST_P(DocumentRowsOf, AreItsLinesWithLongOnesInPieces)
{
    DocumentRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setText(GetParam().text);
    EXPECT_EQ(rowsOf(rows), GetParam().rows);
}

const qsizetype kRow = textbreaks::kRowUnits;
const QString kWords = QStringLiteral("word ").repeated(1000); // 5,000 units

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentRowsOf,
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

// Ten megabytes in one line or in many: every row bounded, and the rows give the document back.
TEST(DocumentRows, ALargeDocumentGivesBoundedRowsThatMakeItAgain)
{
    for (const bool oneLine : {true, false}) {
        QString text(9999999, u'x');
        if (!oneLine)
            for (qsizetype at = 79; at < text.size(); at += 80)
                text[at] = u'\n';
        DocumentRows rows;
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        rows.setText(text);
        EXPECT_EQ(rows.rowCount(), oneLine ? (text.size() + kRow - 1) / kRow : 125000);
        const QStringList all = rowsOf(rows);
        EXPECT_TRUE(std::all_of(all.cbegin(), all.cend(), [](const QString &row) { return row.size() <= kRow; }));
        EXPECT_EQ(all.join(oneLine ? QString() : QStringLiteral("\n")), text);
        // The same text again changes nothing.
        rows.setText(text);
        EXPECT_EQ(resets.count(), 1);
    }
}
} // namespace
