// What QML reads of the model: the lists the window shows, kept in step row by row, the turn
// summary and the optional values as variants.
#include "session/HubModel.h"

#include "core/PropertyNotify.h"
#include "session/ListRows.h"

namespace
{
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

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

void HubModel::followListValues()
{
    connect(this, &HubModel::workspacesChanged, this,
            [this] { m_workspacesModel.sync(listrows::workspaces(m_workspaces)); });
    connect(this, &HubModel::recentProjectsChanged, this,
            [this] { m_recentProjectsModel.sync(listrows::recentProjects(m_recentProjects)); });
    connect(this, &HubModel::changeFilesChanged, this,
            [this] { m_changeFilesModel.sync(listrows::changeFiles(m_changeFiles)); });
    connect(this, &HubModel::eventProjectionChanged, this, &HubModel::syncProjectionViews);
    connect(this, &HubModel::answeredApprovalIDsChanged, this, &HubModel::syncProjectionViews);
    connect(this, &HubModel::presenceChanged, this, [this] {
        if (!(m_shownPresence == m_presence)) {
            m_shownPresence = m_presence;
            announce(&HubModel::shownPresenceChanged);
        }
    });
    for (const auto signal : {&HubModel::usageByAgentChanged, &HubModel::activeSpecialistsChanged,
                              &HubModel::persistedSessionUsageChanged, &HubModel::ledgerLabelsChanged})
        connect(this, signal, this, &HubModel::syncSpecialists);
    syncSpecialists();
}

void HubModel::syncProjectionViews()
{
    const EventProjection &p = m_eventProjection;
    if (p.approvals != m_shownApprovals || m_answeredApprovalIDs != m_shownAnsweredApprovalIDs) {
        m_shownApprovals = p.approvals;
        m_shownAnsweredApprovalIDs = m_answeredApprovalIDs;
        m_approvalsModel.sync(listrows::approvals(p.approvals, m_answeredApprovalIDs));
    }
    if (p.elicitations != m_shownElicitations) {
        m_shownElicitations = p.elicitations;
        m_inputRequestsModel.sync(listrows::inputRequests(p.elicitations));
    }
    if (p.positions != m_shownPositions) {
        m_shownPositions = p.positions;
        m_positionsModel.sync(listrows::positions(p.positions));
    }
    m_responsesModel.sync(listrows::responses(p));
    // The platform waits on gates the projection does not hold: the user is told, since nothing
    // else shows them until older ones are answered.
    if (const qsizetype beyond = p.approvalsBeyondLimit() + p.requestsBeyondLimit();
        beyond != m_reportedGatesBeyondLimit) {
        m_reportedGatesBeyondLimit = beyond;
        if (beyond > 0)
            setMessage(QStringLiteral("%1 more gates wait than this window holds; the oldest %2 of each kind are "
                                      "shown, and the rest appear as these are answered.")
                           .arg(beyond)
                           .arg(EventProjection::kMaxWaitingGates));
    }
    TurnSummary summary = TurnSummary::of(m_eventProjection);
    if (!(summary == m_turn)) {
        m_turn = std::move(summary);
        announce(&HubModel::turnChanged);
    }
}

void HubModel::syncSpecialists()
{
    const listrows::SpecialistFacts facts{
        [this](const QString &role) { return usageLabel(role); },
        [this](const QString &role) { return persistedAgentHelp(QStringLiteral("tavrilo_") + role.toLower()); }};
    m_specialistsModel.sync(
        listrows::specialists(NativePresence::roles(), m_presence.working, activeSpecialists(), facts));
}

QVariant HubModel::teamRevisionValue() const
{
    return optionalValue(m_teamRevision);
}

QVariant HubModel::activeSessionIDValue() const
{
    return optionalValue(m_activeSessionID);
}

QVariant HubModel::cleanupFailureValue() const
{
    return optionalValue(m_cleanupFailure);
}

QVariant HubModel::documentURLValue() const
{
    return m_documentURL.isEmpty() ? QVariant() : QVariant(m_documentURL);
}

QVariant HubModel::selectedChangePathValue() const
{
    return optionalValue(m_selectedChangePath);
}

QVariant HubModel::selectedChangeASTValue() const
{
    if (!m_selectedChangeAST)
        return {};
    const NativeASTResult &ast = *m_selectedChangeAST;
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
