/*
 * Presents the running calls as a list model in start order. Each call gets a slot at the end of
 * m_slots; an ended call's slot is blanked rather than erased. m_tree is a Fenwick tree that
 * counts live slots, which turns a row into a slot (slotAt) and a slot into a row (rowOfSlot) in
 * logarithmic time. m_slotOf maps a call id to its slot. rebuild compacts the slots, renumbers
 * m_slotOf and recounts the tree; it runs when the tree is full or when dead slots pile up.
 */
#include "session/RunningToolsModel.h"

#include <bit>

RunningToolsModel::RunningToolsModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &RunningToolsModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RunningToolsModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RunningToolsModel::countChanged);
    // The initial capacity is 64 slots, which gives a tree of 65 entries.
    rebuild(64);
}

int RunningToolsModel::rowCount(const QModelIndex &parent) const
{
    // Only live slots are rows, so ended calls leave no gaps.
    return parent.isValid() ? 0 : m_alive;
}

QHash<int, QByteArray> RunningToolsModel::roleNames() const
{
    return {{IdRole, "toolUseID"}, {ToolRole, "tool"}, {AgentRole, "agent"}, {IndexRole, "index"}, {TitleRole, "title"}};
}

QVariant RunningToolsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ToolTarget &call = m_slots[std::size_t(slotAt(index.row()))].call;
    switch (role) {
    case IdRole:
        return call.id;
    case ToolRole:
        return call.tool;
    case AgentRole:
        return call.agent;
    case IndexRole:
        return call.indexValue();
    case TitleRole:
        return call.title();
    default:
        return {};
    }
}

QVariantMap RunningToolsModel::get(int row) const
{
    QVariantMap record;
    if (row < 0 || row >= m_alive)
        return record;
    const QModelIndex at = index(row);
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        record.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    return record;
}

QString RunningToolsModel::idAt(int row) const
{
    return row < 0 || row >= m_alive ? QString() : m_slots[std::size_t(slotAt(row))].call.id;
}

int RunningToolsModel::rowOf(const QString &id) const
{
    const auto slot = m_slotOf.constFind(id);
    return slot == m_slotOf.constEnd() ? -1 : rowOfSlot(*slot);
}

void RunningToolsModel::started(const ToolTarget &call)
{
    // A known id is updated where it stands and keeps its row; nothing is emitted when the call is
    // unchanged.
    if (const auto slot = m_slotOf.constFind(call.id); slot != m_slotOf.constEnd()) {
        Slot &kept = m_slots[std::size_t(*slot)];
        if (kept.call == call)
            return;
        kept.call = call;
        const QModelIndex at = index(rowOfSlot(*slot));
        Q_EMIT dataChanged(at, at);
        return;
    }
    // Slot s sits at tree index s + 1, and tree index 0 is unused. With a tree of 65 entries, 64
    // slots fill it, so the 65th start first calls rebuild(128), which also drops dead slots.
    if (m_slots.size() + 1 >= m_tree.size())
        rebuild(qsizetype(m_tree.size() - 1) * 2);
    // A new call always becomes the last row, because its slot comes after every live slot.
    beginInsertRows({}, m_alive, m_alive);
    const auto slot = qsizetype(m_slots.size());
    m_slots.push_back({call, true});
    m_slotOf.insert(call.id, slot);
    mark(slot, 1);
    ++m_alive;
    endInsertRows();
}

void RunningToolsModel::ended(const QString &id)
{
    const auto found = m_slotOf.constFind(id);
    if (found == m_slotOf.constEnd())
        return;
    const qsizetype slot = *found;
    // The row is read from the tree before the slot's count is taken off.
    const int row = rowOfSlot(slot);
    beginRemoveRows({}, row, row);
    m_slotOf.erase(found);
    m_slots[std::size_t(slot)] = Slot{};
    mark(slot, -1);
    --m_alive;
    endRemoveRows();
    // Slots of ended calls are given back once they outnumber the live ones.
    if (qsizetype(m_slots.size()) > 2 * qsizetype(m_alive) + 64)
        rebuild(qsizetype(m_tree.size() - 1));
}

void RunningToolsModel::reset(const ToolTargets &calls)
{
    beginResetModel();
    m_slots.clear();
    m_slotOf.clear();
    m_alive = 0;
    for (const ToolTarget &call : calls) {
        m_slotOf.insert(call.id, qsizetype(m_slots.size()));
        m_slots.push_back({call, true});
        ++m_alive;
    }
    // The capacity is a power of two, at least twice the number of calls and never below 64. For
    // example, 40 calls give bit_ceil(80) = 128, and no calls give bit_ceil(0) = 1, so 64.
    rebuild(std::max<qsizetype>(64, qsizetype(std::bit_ceil(std::size_t(m_slots.size()) * 2))));
    endResetModel();
}

void RunningToolsModel::rebuild(qsizetype capacity)
{
    std::vector<Slot> live;
    live.reserve(std::size_t(m_alive));
    for (Slot &slot : m_slots)
        if (slot.alive)
            live.push_back(std::move(slot));
    m_slots = std::move(live);
    m_slotOf.clear();
    for (qsizetype i = 0; i < qsizetype(m_slots.size()); ++i)
        m_slotOf.insert(m_slots[std::size_t(i)].call.id, i);
    // At least one spare slot is kept so that the next start fits.
    capacity = std::max(capacity, qsizetype(m_slots.size()) + 1);
    // Every live slot counts 1: each node holds the length of the range it covers, built in linear
    // time by adding each node into its parent.
    m_tree.assign(std::size_t(capacity) + 1, 0);
    for (std::size_t i = 1; i <= m_slots.size(); ++i)
        m_tree[i] += 1;
    for (std::size_t i = 1; i < m_tree.size(); ++i) {
        // i & (~i + 1) is i's lowest set bit, so this is the Fenwick parent. For example, i = 6
        // has lowest bit 2, which gives parent 8.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[i];
    }
}

void RunningToolsModel::mark(qsizetype slot, int delta)
{
    // Walks up through every node whose range covers the slot, adding delta; with delta −1, an
    // ended slot stops counting.
    for (std::size_t i = std::size_t(slot) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

int RunningToolsModel::rowOfSlot(qsizetype slot) const
{
    // The live slots before this one.
    int before = 0;
    // Sums tree[1..slot], which is the count of live slots 0 to slot − 1. For example, for slot 3
    // with slot 1 dead, the sum is 2, so slot 3 is row 2.
    for (std::size_t i = std::size_t(slot); i > 0; i -= i & (~i + 1))
        before += m_tree[i];
    return before;
}

qsizetype RunningToolsModel::slotAt(int row) const
{
    // The slot whose live prefix first holds row + 1 entries: a descent from the top power of two.
    std::size_t at = 0;
    int left = row + 1;
    // Finds the largest index whose prefix count is still below row + 1; that index is the wanted
    // slot's 0-based number. For example, with live slots 0, 2 and 3 and row 1: left is 2, the
    // prefix up to index 2 is 1, and the prefix up to index 3 is 2, so the walk stops at index 2,
    // which is slot 2.
    for (std::size_t step = std::bit_floor(m_tree.size() - 1); step > 0; step >>= 1) {
        if (at + step < m_tree.size() && m_tree[at + step] < left) {
            at += step;
            left -= m_tree[at];
        }
    }
    return qsizetype(at);
}
