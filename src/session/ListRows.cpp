/*
 * Builds the rows that KeyedListModel::sync applies for each list the window shows. Each builder
 * keys a row by the record's own id (event id, approval id, request id, position id, agent, tenant
 * id, path, directory or role) and puts one value per role, in the order of that list's role
 * names. An absent optional value becomes an invalid variant.
 */
#include "session/ListRows.h"

#include <optional>

namespace
{
// A set optional is wrapped as its value; an empty one gives an invalid QVariant, which QML reads
// as undefined.
template <typename T> QVariant optional(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Copies every payload entry key by key into a QVariantMap, so the "payload" role reaches QML as
// one object.
QVariantMap stringMap(const EventPayload &payload)
{
    QVariantMap map;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}
} // namespace

namespace listrows
{
// Each list's role order must match the order in which its builder below lists a row's values:
// KeyedListModel gives the first name Qt::UserRole + 1, the next + 2, and so on. A role added here
// needs its value added at the same position.
const QList<QByteArray> kEventRoles = {"eventID", "kind", "timestamp", "agent", "payload"};
const QList<QByteArray> kApprovalRoles = {
    "approvalID", "toolUseID", "tool",  "sessionID", "summary",    "ready",         "detail",  "acceptanceCriteria",
    "turnID",     "revision",  "round", "decision",  "recordedAt", "hasBriefProof", "answered"};
const QList<QByteArray> kInputRequestRoles = {"requestID", "mode", "message", "fields", "url", "requestStateJSON"};
const QList<QByteArray> kPositionRoles = {"positionID", "owner",     "position",
                                          "confidence", "dependsOn", "conflictsWith"};
const QList<QByteArray> kResponseRoles = {"agent", "response"};
const QList<QByteArray> kWorkspaceRoles = {"tenantId", "tenantName", "workspaceRole", "isDefault"};
const QList<QByteArray> kChangeFileRoles = {"path", "status"};
const QList<QByteArray> kRecentProjectRoles = {"directory", "openedAt"};
const QList<QByteArray> kSpecialistRoles = {"roleID", "seat", "working", "active", "usageLabel", "persistedHelp"};

Row event(const WorkspaceEvent &e)
{
    // The "agent" role is taken out of the payload's "agent" entry, while the whole payload also
    // goes out as the "payload" role.
    return {e.id, {e.id, e.kind, e.timestamp, e.payload.value(QStringLiteral("agent")), stringMap(e.payload)}};
}

QList<Row> events(const QList<WorkspaceEvent> &events)
{
    QList<Row> rows;
    rows.reserve(events.size());
    for (const WorkspaceEvent &e : events)
        rows.append(event(e));
    return rows;
}

// The row key is the approval id, but "answered" is looked up by the tool-use id, so the set must
// hold tool-use ids.
QList<Row> approvals(const QList<EventProjection::Approval> &approvals, const QSet<QString> &answered)
{
    QList<Row> rows;
    for (const EventProjection::Approval &a : approvals)
        rows.append(
            {a.id,
             {a.id, a.toolUseID, a.tool, optional(a.sessionID), a.summary, a.ready, a.detail, a.acceptanceCriteria,
              optional(a.turnID), optional(a.revision), optional(a.round), optional(a.decision), optional(a.recordedAt),
              a.hasBriefProof(), answered.contains(a.toolUseID)}});
    return rows;
}

// Keyed by requestID, so a reply that removes a request from the projection removes exactly that
// row on the next sync.
QList<Row> inputRequests(const QList<EventProjection::Elicitation> &requests)
{
    QList<Row> rows;
    for (const EventProjection::Elicitation &r : requests)
        rows.append(
            {r.requestID, {r.requestID, r.mode, r.message, r.fields, optional(r.url), optional(r.requestStateJSON)}});
    return rows;
}

QList<Row> positions(const QList<EventProjection::Position> &positions)
{
    QList<Row> rows;
    for (const EventProjection::Position &p : positions)
        rows.append({p.id, {p.id, p.owner, p.position, p.confidence, p.dependsOn, p.conflictsWith}});
    return rows;
}

// Row order and keys come from responseOrder alone; an agent listed there twice yields two rows
// with one key, of which sync keeps the first.
QList<Row> responses(const EventProjection &projection)
{
    QList<Row> rows;
    for (const QString &agent : projection.responseOrder)
        rows.append({agent, {agent, projection.responses.value(agent)}});
    return rows;
}


QList<Row> workspaces(const QList<NativeLive::Workspace> &workspaces)
{
    QList<Row> rows;
    for (const NativeLive::Workspace &w : workspaces)
        rows.append({w.tenantId, {w.tenantId, w.tenantName, w.role, w.isDefault}});
    return rows;
}

QList<Row> changeFiles(const QList<NativeChangeFile> &files)
{
    QList<Row> rows;
    for (const NativeChangeFile &f : files)
        rows.append({f.path, {f.path, f.status}});
    return rows;
}

QList<Row> recentProjects(const QList<NativeRecentProject> &projects)
{
    QList<Row> rows;
    for (const NativeRecentProject &p : projects)
        rows.append({p.directory, {p.directory, p.openedAt}});
    return rows;
}

// Seats are 1-based: the role at index 0 is seat 1. "working" is a set lookup, while "active" is a
// search through the list. A role listed twice gives two rows with the same key, and sync keeps
// only the first.
QList<Row> specialists(const QStringList &roles, const QSet<QString> &working, const QStringList &active,
                       const SpecialistFacts &facts)
{
    QList<Row> rows;
    for (qsizetype seat = 0; seat < roles.size(); ++seat) {
        const QString &role = roles.at(seat);
        rows.append({role,
                     {role, int(seat + 1), working.contains(role), active.contains(role), facts.usageLabel(role),
                      facts.persistedHelp(role)}});
    }
    return rows;
}
} // namespace listrows
