// The running tool calls as the window lists them: one row per call in the order they started, each
// change announced as the one row it touches, whatever the order of starts and ends.
#include "session/RunningToolsModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace
{
ToolTarget call(int n, const char *tool = "project_read")
{
    const QString id = QStringLiteral("call-%1").arg(n);
    return ToolTarget{id, QString::fromLatin1(tool), QStringLiteral("tavrilo_builder"), n};
}

QStringList ids(const RunningToolsModel &rows)
{
    QStringList out;
    for (int row = 0; row < rows.count(); ++row)
        out.append(rows.idAt(row));
    return out;
}

// Thousands of starts, repeats and ends in a random order, across the index's growth and its
// packing: the rows are always the running calls in start order, each found where it is, and every
// change is one row inserted, changed or removed (the tester checks each announcement).
TEST(RunningToolsModel, FollowsStartsAndEndsRowByRow)
{
    RunningToolsModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int inserted = 0, removed = 0, changed = 0;
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        inserted += last - first + 1;
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int first, int last) {
        removed += last - first + 1;
    });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] { ++changed; });

    QRandomGenerator random(7);
    QStringList running; // the calls that run, in start order
    int starts = 0, ends = 0, updates = 0;
    for (int step = 0; step < 6000; ++step) {
        const int n = int(random.bounded(400));
        const QString id = QStringLiteral("call-%1").arg(n);
        const bool runs = running.contains(id);
        if (!runs) {
            rows.started(call(n));
            running.append(id);
            ++starts;
        } else if (random.bounded(4) == 0) {
            // The same call started again with another tool: its row changes in place.
            rows.started(call(n, step % 2 ? "project_write" : "project_read"));
            ++updates;
        } else {
            rows.ended(id);
            running.removeOne(id);
            ++ends;
        }
    }
    EXPECT_EQ(ids(rows), running);
    for (int row = 0; row < running.size(); ++row)
        ASSERT_EQ(rows.rowOf(running[row]), row);
    EXPECT_EQ(rows.rowOf(QStringLiteral("call-none")), -1);
    EXPECT_EQ(inserted, starts);
    EXPECT_EQ(removed, ends);
    EXPECT_LE(changed, updates);
    EXPECT_GT(changed, 0);
    rows.ended(QStringLiteral("call-none"));
    EXPECT_EQ(removed, ends);
}

TEST(RunningToolsModel, ShowsEachCallsRolesAndTakesAWholeListAsAReset)
{
    RunningToolsModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.started(call(9));
    rows.reset({{QStringLiteral("b"), ToolTarget{QStringLiteral("b"), QStringLiteral("edit"),
                                                  QStringLiteral("tavrilo_architect"), std::nullopt}},
                {QStringLiteral("a"), ToolTarget{QStringLiteral("a"), QStringLiteral("grep"),
                                                  QStringLiteral("tavrilo_reviewer"), 2}}});
    EXPECT_EQ(ids(rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const QVariantMap second = rows.get(1);
    EXPECT_EQ(second.value(QStringLiteral("toolUseID")).toString(), QStringLiteral("b"));
    EXPECT_EQ(second.value(QStringLiteral("title")).toString(), QStringLiteral("tavrilo_architect \u00B7 edit"));
    EXPECT_FALSE(second.value(QStringLiteral("index")).isValid());
    EXPECT_EQ(rows.get(0).value(QStringLiteral("index")).toInt(), 2);
    EXPECT_TRUE(rows.get(2).isEmpty());
    EXPECT_TRUE(rows.idAt(-1).isEmpty());
    rows.reset({});
    EXPECT_EQ(rows.count(), 0);
}
} // namespace
