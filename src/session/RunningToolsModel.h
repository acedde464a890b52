#pragma once

#include "session/ToolTarget.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVariantMap>

#include <vector>

// The running tool calls as the window lists them (the skip picker's entries), in the order they
// started. A start appends or updates one row and an end removes one, each found through an
// order-statistic index rather than a walk over the rows, so a change costs the same with twenty
// calls or twenty thousand and no view rebuilds the list.
class RunningToolsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, ToolRole, AgentRole, IndexRole, TitleRole };

    explicit RunningToolsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_alive; }
    // The row of call `id`, or -1.
    int rowOf(const QString &id) const;
    // The call at `row`, as role name to value; empty out of range.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The tool-use id at `row`; empty out of range.
    Q_INVOKABLE QString idAt(int row) const;

    // A call that started, or whose record changed.
    void started(const ToolTarget &call);
    // A call that ended.
    void ended(const QString &id);
    // Every call at once, in id order: for a list set whole.
    void reset(const ToolTargets &calls);

Q_SIGNALS:
    void countChanged();

private:
    // Slots are numbered in start order and never reused until the index is rebuilt; a Fenwick tree
    // over their live flags gives a slot's row and a row's slot in logarithmic time.
    struct Slot
    {
        ToolTarget call;
        bool alive = false;
    };
    qsizetype slotAt(int row) const;
    int rowOfSlot(qsizetype slot) const;
    void mark(qsizetype slot, int delta);
    // Packs the live slots at the front and rebuilds the index for `capacity` slots.
    void rebuild(qsizetype capacity);

    std::vector<Slot> m_slots;
    std::vector<int> m_tree; // Fenwick tree, 1-based, m_tree.size() - 1 slots
    QHash<QString, qsizetype> m_slotOf;
    int m_alive = 0;
};
