// What QML reads of the model: the lists the window shows, kept in step row by row, the turn
// summary and the optional values as variants.
#include "session/HubModel.h"

#include "core/PropertyNotify.h"
#include "session/ListRows.h"

namespace
{
// An empty optional becomes an invalid QVariant, which QML reads as undefined.
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Converts a change node and all its children, recursively, into nested maps. An absent beforeLine
// or afterLine becomes an invalid variant.
QVariantMap astChange(const NativeASTChange &change)
{
    QVariantList children;
    for (const NativeASTChange &child : change.children)
        children.append(astChange(child));
    return {{QStringLiteral("id"), change.id},
            {QStringLiteral("kind"), change.kind},
            {QStringLiteral("name"), change.name},
            {QStringLiteral("change"), change.change},
            {QStringLiteral("label"), change.label()},
            {QStringLiteral("beforeLine"), optionalValue(change.beforeLine)},
            {QStringLiteral("afterLine"), optionalValue(change.afterLine)},
            {QStringLiteral("children"), children}};
}
} // namespace

// Resyncs each list whenever its source signal fires. The specialist list follows four signals and
// is also built once here, so it is filled before any of them fires.
void HubModel::followListValues()
{
    connect(this, &HubModel::workspacesChanged, this,
            [this] { m_lists.workspaces.sync(listrows::workspaces(m_account.workspaces)); });
    connect(this, &HubModel::recentProjectsChanged, this,
            [this] { m_lists.recentProjects.sync(listrows::recentProjects(m_projects.recent)); });
    connect(this, &HubModel::changeFilesChanged, this,
            [this] { m_lists.changeFiles.sync(listrows::changeFiles(m_changes.files)); });
    connect(this, &HubModel::eventProjectionChanged, this, &HubModel::syncProjectionViews);
    connect(this, &HubModel::answeredApprovalIDsChanged, this, &HubModel::syncProjectionViews);
    // The shown copy is replaced and announced only when presence really differs, so an event that
    // changes nothing leaves QML bindings alone.
    connect(this, &HubModel::presenceChanged, this, [this] {
        if (!(m_lists.shownPresence == m_merged.presence)) {
            m_lists.shownPresence = m_merged.presence;
            announce(&HubModel::shownPresenceChanged);
        }
    });
    for (const auto signal : {&HubModel::usageByAgentChanged, &HubModel::activeSpecialistsChanged,
                              &HubModel::persistedSessionUsageChanged, &HubModel::ledgerLabelsChanged})
        connect(this, signal, this, &HubModel::syncSpecialists);
    syncSpecialists();
}

// Each list is resynced only when its source differs from the copy kept at the last sync.
// Responses are the exception and are resynced on every call.
void HubModel::syncProjectionViews()
{
    const EventProjection &p = m_merged.projection;
    // Approval rows also show which approvals were answered here, so a change in
    // answeredApprovalIDs alone rebuilds them too.
    if (p.approvals != m_lists.shownApprovals || m_controls.answeredApprovalIDs != m_lists.shownAnsweredApprovalIDs) {
        m_lists.shownApprovals = p.approvals;
        m_lists.shownAnsweredApprovalIDs = m_controls.answeredApprovalIDs;
        m_lists.approvals.sync(listrows::approvals(p.approvals, m_controls.answeredApprovalIDs));
    }
    if (p.elicitations != m_lists.shownElicitations) {
        m_lists.shownElicitations = p.elicitations;
        m_lists.inputRequests.sync(listrows::inputRequests(p.elicitations));
    }
    if (p.positions != m_lists.shownPositions) {
        m_lists.shownPositions = p.positions;
        m_lists.positions.sync(listrows::positions(p.positions));
    }
    m_lists.responses.sync(listrows::responses(p));
    // The platform waits on gates the projection does not hold: the user is told, since nothing
    // else shows them until older ones are answered.
    if (const qsizetype beyond = p.approvalsBeyondLimit() + p.requestsBeyondLimit();
        beyond != m_status.reportedGatesBeyondLimit) {
        m_status.reportedGatesBeyondLimit = beyond;
        if (beyond > 0)
            setMessage(QStringLiteral("%1 more gates wait than this window holds; the oldest %2 of each kind are "
                                      "shown, and the rest appear as these are answered.")
                           .arg(beyond)
                           .arg(EventProjection::kMaxWaitingGates));
    }
    // The summary is recomputed on every call but announced only when it differs from the one
    // shown.
    TurnSummary summary = TurnSummary::of(m_merged.projection);
    if (!(summary == m_lists.turn)) {
        m_lists.turn = std::move(summary);
        announce(&HubModel::turnChanged);
    }
}

void HubModel::syncSpecialists()
{
    // The help lookup lowercases the role and adds the prefix that persistedAgentHelp strips again
    // for the live label.
    const listrows::SpecialistFacts facts{
        [this](const QString &role) { return usageLabel(role); },
        [this](const QString &role) { return persistedAgentHelp(QStringLiteral("tavrilo_") + role.toLower()); }};
    m_lists.specialists.sync(
        listrows::specialists(NativePresence::roles(), m_merged.presence.working, activeSpecialists(), facts));
}

QVariant HubModel::teamRevisionValue() const
{
    return optionalValue(m_merged.teamRevision);
}

QVariant HubModel::activeSessionIDValue() const
{
    return optionalValue(m_close.activeSessionID);
}

QVariant HubModel::cleanupFailureValue() const
{
    return optionalValue(m_close.cleanupFailure);
}

QVariant HubModel::documentURLValue() const
{
    // An empty URL reads as undefined in QML, the same way the absent optionals do.
    return m_view.documentURL.isEmpty() ? QVariant() : QVariant(m_view.documentURL);
}

QVariant HubModel::selectedChangePathValue() const
{
    return optionalValue(m_changes.selectedPath);
}

QVariant HubModel::selectedChangeASTValue() const
{
    if (!m_changes.selectedAST)
        return {};
    const NativeASTResult &ast = *m_changes.selectedAST;
    QVariantList nodes;
    for (const NativeASTChange &node : ast.nodes.value_or(QList<NativeASTChange>()))
        nodes.append(astChange(node));
    return QVariantMap{{QStringLiteral("status"), ast.status},
                       {QStringLiteral("language"), optionalValue(ast.language)},
                       {QStringLiteral("scope"), optionalValue(ast.scope)},
                       {QStringLiteral("nodes"), ast.nodes ? QVariant(nodes) : QVariant()},
                       {QStringLiteral("reason"), optionalValue(ast.reason)}};
}

QVariant HubModel::skipTargetValue() const
{
    return optionalValue(skipTarget());
}

QVariant HubModel::unattributedLedgerLabelValue() const
{
    return optionalValue(unattributedLedgerLabel());
}

QVariant HubModel::pendingAttributionLabelValue() const
{
    return optionalValue(pendingAttributionLabel());
}
