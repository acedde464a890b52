#pragma once

#include "core/HubConfiguration.h"
#include "core/SeenSequences.h"
#include "core/WorkspaceEvent.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The rules by which a workspace event enters the session model: whose events are taken, which
// repeats are dropped, and which kinds end a turn or touch the gates.
namespace eventmerge
{
// Ids of other forms than a frame's remembered for de-duplication, and events kept for the window.
inline constexpr qsizetype kRememberedIDs = 4096;
inline constexpr qsizetype kKeptEvents = 200;

// A payload value longer than this (UTF-16 units) is kept cut among the model's recent events.
inline constexpr qsizetype kKeptValueLength = 64 * 1024;
// What is kept of such a value: its first user-perceived characters.
inline constexpr qsizetype kKeptValueCharacters = 4096;

// The event as the model keeps it among its recent events: a value longer than kKeptValueLength is
// cut to its first kKeptValueCharacters, and its whole count noted in `wholeCharacters` (counted
// here unless noted already). What reads a kept event (the journal rows, the events list) needs no
// more; a streamed answer is taken whole by the merge before, and the journal keeps every frame.
WorkspaceEvent kept(WorkspaceEvent event);
// The counts `kept` notes, for the values it would cut: worked out beforehand where a large frame is
// made text on a worker.
QMap<QString, qsizetype> wholeCharacters(const EventPayload &payload);

// The filters before de-duplication, in order: a configuration is set; the event carries its
// application and workspace; an event that is no "command." and has a payload names no other
// session ("session_id", else "sessionId").
bool admits(const WorkspaceEvent &event, const std::optional<HubConfiguration> &configuration,
            const QString &sessionID);

// "done", "turn_end", "turn_completed" and "error".
bool endsTurn(const QString &kind);
// The kinds after which a pending-input answer asked for earlier is stale: tool and hook activity,
// verification, turn ends, errors and the live browser.
bool touchesGates(const QString &kind);
// The team revision a "metadata" event announces: for the "tavrilo-team" bundle, 64 lower-case
// hexadecimal digits; nothing otherwise.
std::optional<QString> announcedTeamRevision(const WorkspaceEvent &event);

// The ids of merged events. An id made from a frame's session, turn and sequence number is
// remembered by those (a resend of a whole turn, however long, is a repeat); any other id is
// remembered among the last kRememberedIDs of them, oldest out first.
class MergedIDs
{
public:
    // Remembers `id` and returns true; false, changing nothing, when it is remembered already.
    bool insert(const QString &id);
    bool contains(const QString &id) const;
    // Ids of other forms than a frame's, at most kRememberedIDs.
    qsizetype otherIDs() const { return m_order.size(); }

private:
    SeenSequences m_frames;
    QSet<QString> m_ids;
    QList<QString> m_order;
};
} // namespace eventmerge
