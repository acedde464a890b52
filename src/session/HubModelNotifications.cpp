// Change announcements: made at once, or kept while a notification hold lives and made once when
// the last one ends.
#include "session/HubModel.h"

#include "core/PropertyNotify.h"
#include "session/ListRows.h"

// The setters reach the model's own announce through the property helpers; were it out of their
// reach, they would emit at once and no hold would keep anything.
static_assert(requires(HubModel * model) { model->announce(&HubModel::runningChanged); });

void HubModel::announce(ChangeSignal signal)
{
    // A change made outside a hold is a run of its own, announced at once: the values derived from
    // it announce within the run, and whoever follows many signals follows them once.
    const NotificationHold hold(this);
    if (!m_holds.kept.contains(signal))
        m_holds.kept.append(signal);
}

void HubModel::announceHeldChanges()
{
    // A hold that ends while the kept signals are being made (a slot merged an event) leaves its own
    // to the loop below.
    if (m_holds.announcing)
        return;
    if (m_holds.kept.isEmpty() && m_holds.eventRowsBehind == 0)
        return;
    m_holds.announcing = true;
    syncEventRows();
    while (!m_holds.kept.isEmpty()) {
        for (const ChangeSignal signal : std::exchange(m_holds.kept, {}))
            Q_EMIT(this->*signal)();
        syncEventRows();
    }
    m_holds.announcing = false;
    Q_EMIT heldChangesAnnounced();
}

void HubModel::syncEventRows()
{
    // The strip takes the new rows in one insertion and loses its oldest in one removal, however
    // many events the run merged.
    const qsizetype added = std::min(std::exchange(m_holds.eventRowsBehind, 0), m_merged.events.size());
    if (added == 0)
        return;
    m_lists.events.removeFront(m_lists.events.count() + added - eventmerge::kKeptEvents);
    QList<KeyedListModel::Row> rows;
    rows.reserve(added);
    for (qsizetype i = m_merged.events.size() - added; i < m_merged.events.size(); ++i)
        rows.append(listrows::event(m_merged.events.at(i)));
    m_lists.events.append(std::move(rows));
}
