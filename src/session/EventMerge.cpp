/*
 * Decides how workspace events join the session model: admits filters by configuration, tenant and
 * session, MergedIDs drops repeats, the kind tests classify turn ends and gate changes, and kept
 * trims oversized payload values. wholeCharacters and kept use the same kKeptValueLength
 * threshold, so counts prepared ahead on a worker match the values that kept later cuts.
 */
#include "session/EventMerge.h"

#include "core/GraphemeText.h"

#include <QRegularExpression>

bool eventmerge::admits(const WorkspaceEvent &event, const std::optional<HubConfiguration> &configuration,
                        const QString &sessionID)
{
    if (!configuration)
        return false;
    if (event.appID != configuration->appID || event.tenantID != configuration->tenantID)
        return false;
    // Commands pass whatever session they name: the poll loop applies its own test to interrupts.
    if (event.kind.startsWith(QLatin1StringView("command.")) || event.payload.isEmpty())
        return true;
    auto session = event.payload.constFind(QStringLiteral("session_id"));
    if (session == event.payload.constEnd())
        session = event.payload.constFind(QStringLiteral("sessionId"));
    // A payload without either key is taken as belonging to any session.
    return session == event.payload.constEnd() || *session == sessionID;
}

bool eventmerge::endsTurn(const QString &kind)
{
    return kind == QLatin1StringView("done") || kind == QLatin1StringView("turn_end") ||
           kind == QLatin1StringView("turn_completed") || kind == QLatin1StringView("error");
}

bool eventmerge::touchesGates(const QString &kind)
{
    return endsTurn(kind) || kind == QLatin1StringView("hook") || kind == QLatin1StringView("verify") ||
           kind == QLatin1StringView("tool_start") || kind == QLatin1StringView("tool_end") ||
           kind == QLatin1StringView("browser_live_view");
}

std::optional<QString> eventmerge::announcedTeamRevision(const WorkspaceEvent &event)
{
    // The \A and \z anchors cover the whole string, so a trailing newline or an upper-case digit
    // fails the match.
    static const QRegularExpression revision(QStringLiteral("\\A[a-f0-9]{64}\\z"));
    if (event.kind != QLatin1StringView("metadata") ||
        event.payload.value(QStringLiteral("teamBundle")) != QLatin1StringView("tavrilo-team"))
        return std::nullopt;
    const auto value = event.payload.constFind(QStringLiteral("teamRevision"));
    if (value == event.payload.constEnd() || !revision.match(*value).hasMatch())
        return std::nullopt;
    return *value;
}

bool eventmerge::MergedIDs::contains(const QString &id) const
{
    if (const auto frame = WorkspaceEvent::frameKey(id))
        return m_frames.contains(frame->stream, frame->seq);
    return m_ids.contains(id);
}

bool eventmerge::MergedIDs::insert(const QString &id)
{
    // Frame ids go to the sequence set and bypass the bounded list below.
    if (const auto frame = WorkspaceEvent::frameKey(id))
        return m_frames.insert(frame->stream, frame->seq);
    if (m_ids.contains(id))
        return false;
    m_ids.insert(id);
    m_order.append(id);
    // Example: the 4097th distinct id pushes the list past kRememberedIDs, so the oldest id is
    // forgotten and would be admitted again.
    if (m_order.size() > kRememberedIDs)
        m_ids.remove(m_order.takeFirst());
    return true;
}

QMap<QString, qsizetype> eventmerge::wholeCharacters(const EventPayload &payload)
{
    QMap<QString, qsizetype> counts;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        if (it->size() > kKeptValueLength)
            counts.insert(it.key(), graphemes::count(*it));
    return counts;
}

WorkspaceEvent eventmerge::kept(WorkspaceEvent event)
{
    for (auto it = event.payload.begin(); it != event.payload.end(); ++it) {
        if (it->size() <= kKeptValueLength)
            continue;
        // A count supplied beforehand by wholeCharacters is kept, which avoids a second grapheme
        // count; the count must be taken before the value is cut below.
        if (!event.wholeCharacters.contains(it.key()))
            event.wholeCharacters.insert(it.key(), graphemes::count(*it));
        *it = graphemes::first(*it, kKeptValueCharacters);
    }
    return event;
}
