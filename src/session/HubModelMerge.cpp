// Event merging: the filters an event must pass and its effects on the model, in their fixed order.
#include "session/HubModel.h"

#include "core/PropertyNotify.h"
#include "session/ListRows.h"

bool HubModel::mergeEvent(const WorkspaceEvent &event, const Json *payloadObject)
{
    if (!eventmerge::admits(event, m_configuration, m_sessionID) || !m_merged.ids.insert(event.id))
        return false;
    // One event changes presence, the projection, the kept events and more: each is announced once,
    // when the merge is over (or when the run of frames it belongs to is).
    const NotificationHold hold(this);

    changeAndAnnounce(
        m_merged.presence, [&](NativePresence &presence) { presence.consume(event.kind, event.payload); }, this,
        &HubModel::presenceChanged);
    // Before the turn-end test: a turn end that also reports who works still leaves no turn running.
    if (event.payload.contains(QStringLiteral("working")))
        setRunning(!m_merged.presence.working.isEmpty());
    if (eventmerge::endsTurn(event.kind))
        setRunning(false);
    if (std::optional<QString> revision = eventmerge::announcedTeamRevision(event))
        setTeamRevision(std::move(revision));
    if (event.kind == QLatin1StringView("usage")) {
        if (const auto agent = event.payload.constFind(QStringLiteral("agent")); agent != event.payload.constEnd())
            changeAndAnnounce(
                m_merged.usageByAgent, [&](UsageByAgent &usage) { usage[*agent].apply(event); }, this,
                &HubModel::usageByAgentChanged);
    }
    changeAndAnnounce(
        m_merged.projection, [&](EventProjection &projection) { projection.consume(event, payloadObject); }, this,
        &HubModel::eventProjectionChanged);
    // A pending-input answer asked for before this event is stale once it arrives.
    if (eventmerge::touchesGates(event.kind))
        advancePendingInputGeneration();
    // The journal strip takes the new rows and loses the oldest when the announcements are made,
    // never the whole list again.
    m_holds.eventRowsBehind = std::min(m_holds.eventRowsBehind + 1, eventmerge::kKeptEvents);
    changeAndAnnounce(
        m_merged.events,
        [&](QList<WorkspaceEvent> &events) {
            events.append(eventmerge::kept(event));
            if (events.size() > eventmerge::kKeptEvents)
                events.remove(0, events.size() - eventmerge::kKeptEvents);
        },
        this, &HubModel::eventsChanged);
    return true;
}
