#include "ui/gates/GatesPresenter.h"

#include "live/ListBounds.h"
#include "ui/shared/GadgetList.h"

#include <algorithm>

namespace
{
QSet<QString> setOf(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// The root view's state as the presenters take it; a section without one shows every disclosure at
// its initial value.
struct ViewFlags
{
    bool offscreenExport = false;
    std::optional<bool> thinkingOverride;
    bool expandedReviewReason = false;
    QSet<QString> approvalIDs;
    QSet<QString> positionOwners;
    QSet<QString> responseOwners;
    int morePositionRows = 0;
    int moreDecidedApprovalRows = 0;
};

ViewFlags flagsOf(const HubViewState *state)
{
    ViewFlags flags;
    if (!state)
        return flags;
    flags.offscreenExport = state->offscreenExport();
    if (state->thinkingOverride().isValid())
        flags.thinkingOverride = state->thinkingOverride().toBool();
    flags.expandedReviewReason = state->expandedReviewReason();
    flags.approvalIDs = setOf(state->expandedApprovalIDs());
    flags.positionOwners = setOf(state->expandedPositionOwners());
    flags.responseOwners = setOf(state->expandedResponseOwners());
    flags.morePositionRows = state->morePositionRows();
    flags.moreDecidedApprovalRows = state->moreDecidedApprovalRows();
    return flags;
}

template <typename Value> bool differs(Value &stored, Value value)
{
    if (stored == value)
        return false;
    stored = std::move(value);
    return true;
}
} // namespace

GatesPresenter::GatesPresenter(QObject *parent)
    : ModelFollower(parent), m_contentRows(new KeyedListModel(gatescontent::roles(), this)),
      m_updateRows(new KeyedListModel(gadgetRoles<SpecialistUpdate>(), this)),
      m_journalRows(new KeyedListModel(gadgetRoles<JournalRow>(), this))
{}

void GatesPresenter::setViewState(HubViewState *state)
{
    if (m_viewState == state)
        return;
    for (const QMetaObject::Connection &connection : std::exchange(m_stateConnections, {}))
        disconnect(connection);
    m_viewState = state;
    if (state) {
        const auto follow = [this, state](auto signal) {
            m_stateConnections.append(connect(state, signal, this, &GatesPresenter::refresh));
        };
        follow(&HubViewState::offscreenExportChanged);
        follow(&HubViewState::thinkingOverrideChanged);
        follow(&HubViewState::expandedReviewReasonChanged);
        follow(&HubViewState::expandedApprovalIDsChanged);
        follow(&HubViewState::expandedPositionOwnersChanged);
        follow(&HubViewState::expandedResponseOwnersChanged);
        follow(&HubViewState::morePositionRowsChanged);
        follow(&HubViewState::moreDecidedApprovalRowsChanged);
        m_stateConnections.append(connect(state, &QObject::destroyed, this, [this] { setViewState(nullptr); }));
    }
    refresh();
    Q_EMIT viewStateChanged();
}

void GatesPresenter::refresh()
{
    static const EventProjection kNoProjection;
    static const QList<WorkspaceEvent> kNoEvents;
    const HubModel *m = model();
    const EventProjection &projection = m ? m->eventProjection() : kNoProjection;
    const QString inspector = m ? m->expandedInspector() : QString();
    const ViewFlags flags = flagsOf(m_viewState);

    const bool open = thinkingOpen(flags.thinkingOverride, inspector);
    if (differs(m_section,
                eventsSection(projection, m ? m->message() : QString(), m ? m->cleanupFailure() : std::nullopt, open)))
        Q_EMIT sectionChanged();
    if (differs(m_turnStatus, ::turnStatus(projection, flags.expandedReviewReason)))
        Q_EMIT turnStatusChanged();
    if (differs(m_updates, specialistUpdates(projection, inspector, flags.responseOwners))) {
        m_updateRows->sync(keyedRows(m_updates.updates, &SpecialistUpdate::agent));
        Q_EMIT updatesChanged();
    }
    if (differs(m_thinking, thinkingDisclosure(projection.reasoning.size(), flags.thinkingOverride, inspector,
                                               flags.offscreenExport)))
        Q_EMIT thinkingChanged();

    ApprovalControls controls;
    if (m)
        controls = {m->sessionID(), m->controlsConnected(), m->controlInFlight(), m->answeredApprovalIDs()};
    followContent({projection.positions, projection.approvals, projection.elicitations, inspector, flags.positionOwners,
                   flags.approvalIDs, std::move(controls), flags.offscreenExport, m_section.blocks,
                   flags.morePositionRows, flags.moreDecidedApprovalRows});

    if (differs(m_journal, m_journalEntries.block(m ? m->events() : kNoEvents))) {
        m_journalRows->sync(keyedRows(m_journal.rows, &JournalRow::id));
        Q_EMIT journalChanged();
    }
    if (differs(m_releaseChecks, ::releaseChecks(projection)))
        Q_EMIT releaseChecksChanged();
    followReasoning(projection.reasoning);
}

void GatesPresenter::followContent(ContentInputs inputs)
{
    if (inputs == m_contentInputs && m_contentRows->count() > 0)
        return;
    m_contentInputs = std::move(inputs);
    // One row per key: the projection holds one entry per id on every road it is fed by, and a
    // value set from elsewhere is held to the same rule here, the later entry standing.
    ContentInputs in = m_contentInputs;
    listbounds::keepLastOfEachKey(in.positions, [](const EventProjection::Position &p) { return p.id; });
    listbounds::keepLastOfEachKey(in.approvals, [](const EventProjection::Approval &a) { return a.id; });
    listbounds::keepLastOfEachKey(in.elicitations, [](const EventProjection::Elicitation &r) { return r.requestID; });

    if (differs(m_positions, positionsBlock(in.positions, in.inspector, in.positionOwners, in.morePositionRows)))
        Q_EMIT positionsChanged();
    gatescontent::Lists lists;
    lists.positions = m_positions.rows;
    lists.positionsHidden = m_positions.hidden;
    gatescontent::ApprovalRows approvals =
        gatescontent::approvalRows(in.approvals, in.controls, in.approvalIDs, in.offscreenExport,
                                   EventsSection::kListRows + in.moreDecidedApprovalRows);
    lists.approvals = std::move(approvals.cards);
    lists.approvalsHidden = approvals.hidden;
    lists.requests.reserve(in.elicitations.size());
    for (const EventProjection::Elicitation &request : std::as_const(in.elicitations))
        lists.requests.append(inputRequestRow(request));
    m_content = std::move(lists);
    const QList<KeyedListModel::Row> rows = gatescontent::rows(in.blocks, m_content);
    m_contentRows->sync(rows);
    if (differs(m_waitingApprovalRow, gatescontent::firstWaitingApproval(rows)))
        Q_EMIT waitingApprovalRowChanged();
}

void GatesPresenter::showMoreRows(const QString &kind)
{
    if (!m_viewState)
        return;
    const int page = int(EventsSection::kListRows);
    if (kind == QLatin1StringView("positionsMore"))
        m_viewState->setMorePositionRows(m_viewState->morePositionRows() + page);
    else if (kind == QLatin1StringView("approvalsMore"))
        m_viewState->setMoreDecidedApprovalRows(m_viewState->moreDecidedApprovalRows() + page);
}

void GatesPresenter::followReasoning(const QStringList &reasoning)
{
    const qsizetype shown = m_reasoning.size();
    if (reasoning.size() == shown && reasoning == m_reasoning)
        return;
    const bool continues =
        reasoning.size() > shown && std::equal(m_reasoning.cbegin(), m_reasoning.cend(), reasoning.cbegin());
    m_reasoning = reasoning;
    // Block by block: once the shown text is cut, the rest is not even read.
    if (continues) {
        QString added;
        for (qsizetype i = shown; i < reasoning.size(); ++i)
            added += m_reasoningStream.append(reasoning[i]);
        if (added.isEmpty())
            return;
        m_reasoningShown += added;
        Q_EMIT reasoningAppended(added);
    } else {
        m_reasoningStream = displaytext::BodyStream(displaytext::kThinkingUnits);
        m_reasoningShown.clear();
        for (const QString &block : reasoning)
            m_reasoningShown += m_reasoningStream.append(block);
        Q_EMIT reasoningReset();
    }
}
