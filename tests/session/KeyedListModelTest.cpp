// The lists the window shows change by rows: what `sync` announces for each kind of change, and a key
// that names two rows.
#include "session/KeyedListModel.h"
#include "session/HubModel.h"
#include "session/SessionTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace
{
using Row = KeyedListModel::Row;

// What one `sync` announced.
struct Announced
{
    int resets = 0;
    // Each list holds the first row of every announced range, in the order the signals came, so a
    // range of several rows counts once.
    QList<int> inserted, removed, changed, moved;
    bool operator==(const Announced &) const = default;
};

// Lets gtest print an Announced when a comparison fails, for example "resets 0 inserted: 1
// removed: changed: moved:".
std::ostream &operator<<(std::ostream &out, const Announced &a)
{
    const auto list = [&](const char *name, const QList<int> &rows) {
        out << ' ' << name << ':';
        for (const int row : rows)
            out << ' ' << row;
    };
    out << "resets " << a.resets;
    list("inserted", a.inserted);
    list("removed", a.removed);
    list("changed", a.changed);
    list("moved", a.moved);
    return out;
}

Announced watch(KeyedListModel &list, const std::function<void()> &change)
{
    Announced a;
    // The tester watches only while `change` runs, and Fatal mode stops the test on any
    // announcement that disagrees with the rows the model reports.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The connections use this object as their receiver, so they end when it is destroyed on
    // return. Without it, a later `watch` on the same list would append to an `Announced` that no
    // longer exists.
    QObject context;
    QObject::connect(&list, &QAbstractItemModel::modelReset, &context, [&] { ++a.resets; });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, &context,
                     [&](const QModelIndex &, int first, int) { a.inserted.append(first); });
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &context,
                     [&](const QModelIndex &, int first, int) { a.removed.append(first); });
    QObject::connect(&list, &QAbstractItemModel::rowsMoved, &context,
                     [&](const QModelIndex &, int first, int, const QModelIndex &, int) { a.moved.append(first); });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex &from, const QModelIndex &) { a.changed.append(from.row()); });
    // Runs after every connection is made, so no signal from the change is missed.
    change();
    return a;
}

QList<Row> rows(std::initializer_list<std::pair<const char *, const char *>> keyed)
{
    QList<Row> out;
    for (const auto &[key, value] : keyed)
        out.append({QString::fromLatin1(key), {QString::fromLatin1(value)}});
    return out;
}

QStringList keys(const KeyedListModel &list)
{
    QStringList out;
    for (const Row &row : list.rows())
        out.append(row.key);
    return out;
}

// `next` is passed to `sync`, `want` is what that call must announce, and `keys` is the order the
// rows must end in.
struct Case
{
    const char *name;
    QList<Row> next;
    Announced want;
    QStringList keys;
};

class KeyedListSync : public ::testing::TestWithParam<Case>
{
};

TEST_P(KeyedListSync, AnnouncesTheRowsThatChanged)
{
    KeyedListModel list({"value"});
    // Three rows are synced before watching, so each case is measured against a, b and c.
    list.sync(rows({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(watch(list, [&] { list.sync(GetParam().next); }), GetParam().want);
    EXPECT_EQ(keys(list), GetParam().keys);
}

// The `Announced` fields run resets, inserted, removed, changed, moved. In OneRemoved, b is
// removed from row 1. In AKeyTwice, the later a (value 8) is dropped, so nothing is announced. In
// ANewKeyTwice, d is inserted once, at row 3.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyedListSync,
    ::testing::Values(
        Case{"Unchanged", rows({{"a", "1"}, {"b", "2"}, {"c", "3"}}), {}, {"a", "b", "c"}},
        Case{"OneRemoved", rows({{"a", "1"}, {"c", "3"}}), {0, {}, {1}, {}, {}}, {"a", "c"}},
        Case{"OneInserted",
             rows({{"a", "1"}, {"x", "9"}, {"b", "2"}, {"c", "3"}}),
             {0, {1}, {}, {}, {}},
             {"a", "x", "b", "c"}},
        Case{"OneChanged", rows({{"a", "1"}, {"b", "7"}, {"c", "3"}}), {0, {}, {}, {1}, {}}, {"a", "b", "c"}},
        Case{"OneMovedUp", rows({{"c", "3"}, {"a", "1"}, {"b", "2"}}), {0, {}, {}, {}, {2}}, {"c", "a", "b"}},
        // A key names one row: the first row of a key stands, a later one is left out.
        Case{"AKeyTwice", rows({{"a", "1"}, {"b", "2"}, {"a", "8"}, {"c", "3"}}), {}, {"a", "b", "c"}},
        Case{"ANewKeyTwice",
             rows({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"d", "5"}}),
             {0, {3}, {}, {}, {}},
             {"a", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The model's lists follow the projection by rows: an event that leaves the gates as they were
// touches none of their rows, and a decided gate removes its row alone.
TEST(ModelLists, FollowTheProjectionByTheRowsThatChanged)
{
    // Three gates, g1 to g3, give the approvals list three rows.
    const auto model = sessiontest::makeModel();
    EventProjection projection;
    for (const char *id : {"g1", "g2", "g3"}) {
        EventProjection::Approval gate;
        gate.id = gate.toolUseID = QString::fromLatin1(id);
        gate.tool = QStringLiteral("approve_deploy");
        projection.approvals.append(gate);
    }
    model->setEventProjection(projection);
    ASSERT_EQ(model->approvalsModel()->count(), 3);

    // A response changes the projection but leaves its approvals alone, so the approvals list must
    // announce nothing.
    projection.responses.insert(QStringLiteral("tavrilo_builder"), QStringLiteral("word"));
    projection.responseOrder = {QStringLiteral("tavrilo_builder")};
    EXPECT_EQ(watch(*model->approvalsModel(), [&] { model->setEventProjection(projection); }), Announced{});

    // Resolving g2 must remove only its row, row 1.
    projection.resolveApproval(QStringLiteral("g2"));
    EXPECT_EQ(watch(*model->approvalsModel(), [&] { model->setEventProjection(projection); }),
              (Announced{0, {}, {1}, {}, {}}));
    // After that removal g3 sits at row 1. Marking it answered must announce a change to that row
    // alone.
    EXPECT_EQ(watch(*model->approvalsModel(), [&] { model->setAnsweredApprovalIDs({QStringLiteral("g3")}); }),
              (Announced{0, {}, {}, {1}, {}}));
}
} // namespace
