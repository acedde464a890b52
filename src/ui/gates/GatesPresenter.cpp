#include "ui/gates/GatesPresenter.h"

#include "live/ListBounds.h"
#include "ui/shared/AgentNames.h"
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
      m_journalRows(new KeyedListModel(gadgetRoles<JournalRow>(), this)), m_reasoningRows(new TextRows(this))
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
                   flags.morePositionRows, flags.moreDecidedApprovalRows, m ? m->pendingListsApplied() : 0,
                   m && m->activeSessionID().has_value()});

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
    // An answered gate that left the list is held in its place until the platform's next list,
    // which shows it decided there (or leaves it out, and then it goes); with the session closed no
    // list comes.
    QSet<QString> holdable = in.sessionActive ? in.controls.answeredApprovalIDs : QSet<QString>();
    for (auto it = m_heldSince.cbegin(); it != m_heldSince.cend(); ++it)
        if (it.value() != in.pendingLists)
            holdable.remove(it.key());
    gatescontent::HeldApprovals held = gatescontent::holdingAnswered(std::move(in.approvals), m_shownApprovals, holdable);
    in.approvals = std::move(held.approvals);
    m_heldSince.removeIf([&held](const auto &entry) { return !held.held.contains(entry.key()); });
    for (const QString &toolUseID : std::as_const(held.held))
        m_heldSince.insert(toolUseID, m_heldSince.value(toolUseID, in.pendingLists));
    m_shownApprovals = in.approvals;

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
    m_stops = gatescontent::stops(rows);
    if (differs(m_waitingApprovalRow, gatescontent::firstWaitingApproval(rows)))
        Q_EMIT waitingApprovalRowChanged();
}

int GatesPresenter::nextStop(int row, bool decisive) const
{
    return gatescontent::nextStop(m_stops, row, decisive);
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

namespace
{
const QString kApprovalKey = QStringLiteral("approval:");
const QString kUpdateKey = QStringLiteral("update:");
const QString kPositionKey = QStringLiteral("position:");
const QString kReviewReasonKey = QStringLiteral("reviewReason");
const QString kReviewReasonCheck = QStringLiteral("review-fidelity");
const QString kThinkingKey = QStringLiteral("thinking");

const EventProjection::Approval *approvalOf(const EventProjection &projection, QStringView id)
{
    // The later entry of an id stands, as in the list.
    for (auto it = projection.approvals.crbegin(); it != projection.approvals.crend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}
// The position a full view's key names ("position:" and its id), the later of one id.
const EventProjection::Position *positionOf(const EventProjection &projection, const QString &key)
{
    if (!key.startsWith(kPositionKey))
        return nullptr;
    const QStringView id = QStringView(key).sliced(kPositionKey.size());
    for (auto it = projection.positions.crbegin(); it != projection.positions.crend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}
} // namespace

QString GatesPresenter::fullText(const QString &key) const
{
    if (!model())
        return {};
    const EventProjection &projection = model()->eventProjection();
    if (key.startsWith(kApprovalKey)) {
        const EventProjection::Approval *approval = approvalOf(projection, QStringView(key).sliced(kApprovalKey.size()));
        return approval ? approvalrules::fullText(*approval) : QString();
    }
    if (key.startsWith(kUpdateKey))
        return updaterules::wholeResponse(projection, key.sliced(kUpdateKey.size()));
    if (const EventProjection::Position *position = positionOf(projection, key))
        return position->position;
    if (key == kReviewReasonKey)
        return projection.evaluatorDetails.value(kReviewReasonCheck);
    if (key == kThinkingKey)
        return projection.reasoning.join(QString());
    return {};
}

QString GatesPresenter::fullTextTitle(const QString &key) const
{
    if (key.startsWith(kApprovalKey)) {
        const EventProjection::Approval *approval =
            model() ? approvalOf(model()->eventProjection(), QStringView(key).sliced(kApprovalKey.size())) : nullptr;
        return approval ? approvalrules::title(*approval) : QString();
    }
    if (key.startsWith(kUpdateKey))
        return displaytext::name(agentnames::displayName(key.sliced(kUpdateKey.size())));
    if (const EventProjection::Position *position = model() ? positionOf(model()->eventProjection(), key) : nullptr)
        return displaytext::name(agentnames::displayName(position->owner));
    if (key == kReviewReasonKey)
        return QStringLiteral("Independent review reason");
    return {};
}

QString GatesPresenter::releaseReason(const QString &check) const
{
    return model() ? ::releaseReason(model()->eventProjection(), check) : QString();
}

void GatesPresenter::followReasoning(const QStringList &reasoning)
{
    if (reasoning.size() == m_reasoning.size() && reasoning == m_reasoning)
        return;
    // The projection keeps the newest blocks: it appends and lets the oldest go. Where the blocks
    // shown, less some of their first, start the new list, the rows lose those and gain the rest.
    // The blocks are shared with the projection's, so their data tells them apart at once.
    const auto same = [](const QString &a, const QString &b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    const auto keptFrom = [&]() -> std::optional<qsizetype> {
        for (qsizetype dropped = 0; dropped <= m_reasoning.size(); ++dropped) {
            const qsizetype kept = m_reasoning.size() - dropped;
            if (kept > reasoning.size())
                continue;
            bool prefix = true;
            for (qsizetype i = 0; prefix && i < kept; ++i)
                prefix = same(m_reasoning[dropped + i], reasoning[i]);
            if (prefix && (kept > 0 || m_reasoning.isEmpty()))
                return dropped;
        }
        return std::nullopt;
    };
    if (const std::optional<qsizetype> dropped = keptFrom()) {
        qsizetype units = 0;
        for (qsizetype i = 0; i < *dropped; ++i)
            units += m_reasoning[i].size();
        m_reasoningRows->removeFirst(units);
        for (qsizetype i = m_reasoning.size() - *dropped; i < reasoning.size(); ++i)
            m_reasoningRows->append(reasoning[i]);
    } else {
        m_reasoningRows->setText(reasoning.join(QString()));
    }
    m_reasoning = reasoning;
}
