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
    if (!m_heldSignals.contains(signal))
        m_heldSignals.append(signal);
}

void HubModel::announceHeldChanges()
{
    // A hold that ends while the kept signals are being made (a slot merged an event) leaves its own
    // to the loop below.
    if (m_announcingHeld)
        return;
    if (m_heldSignals.isEmpty() && m_eventRowsBehind == 0)
        return;
    m_announcingHeld = true;
    syncEventRows();
    while (!m_heldSignals.isEmpty()) {
        for (const ChangeSignal signal : std::exchange(m_heldSignals, {}))
            Q_EMIT(this->*signal)();
        syncEventRows();
    }
    m_announcingHeld = false;
    Q_EMIT heldChangesAnnounced();
}

void HubModel::syncEventRows()
{
    // The strip takes the new rows in one insertion and loses its oldest in one removal, however
    // many events the run merged.
    const qsizetype added = std::min(std::exchange(m_eventRowsBehind, 0), m_events.size());
    if (added == 0)
        return;
    m_eventsModel.removeFront(m_eventsModel.count() + added - eventmerge::kKeptEvents);
    QList<KeyedListModel::Row> rows;
    rows.reserve(added);
    for (qsizetype i = m_events.size() - added; i < m_events.size(); ++i)
        rows.append(listrows::event(m_events.at(i)));
    m_eventsModel.append(std::move(rows));
}
