/*
 * Turns the hub model's event projection and the root view's state into the gates section: its
 * section, turn status, specialist updates, thinking disclosure, journal, release checks,
 * reasoning text and one keyed list of content rows. refresh recomputes every part and, through
 * differs, signals only the parts whose value changed. The content goes through followContent,
 * which keeps one entry per id, holds gates answered here where they stood (followHolds and
 * holdingAnswered), then syncs the rows and derives keyboard stops and the first waiting approval.
 * A GatesPointer's row and settled changes let held rows go, and its refused presses become a
 * status sentence.
 */
#include "ui/gates/GatesPresenter.h"

#include "core/ShownText.h"
#include "live/ListBounds.h"
#include "ui/gates/GatesPointer.h"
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
    // Empty when the view state's override is not set; otherwise its boolean.
    std::optional<bool> thinkingOverride;
    bool expandedReviewReason = false;
    QSet<QString> approvalIDs;
    QSet<QString> positionOwners;
    QSet<QString> responseOwners;
    int morePositionRows = 0;
    int moreDecidedApprovalRows = 0;
};

// A null state leaves every flag at its default.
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

// Stores value and returns true only when it differs from what is stored, so callers emit a change
// signal just for the parts that changed.
template <typename Value> bool differs(Value &stored, Value value)
{
    if (stored == value)
        return false;
    stored = std::move(value);
    return true;
}

// Row key prefixes: an approval's row key carries its approval id, a request's its request id.
const QString kApprovalKey = QStringLiteral("approval:");
const QString kRequestKey = QStringLiteral("inputRequest:");
} // namespace

GatesPresenter::GatesPresenter(QObject *parent)
    : ModelFollower(parent), m_contentRows(new KeyedListModel(gatescontent::roles(), this)),
      m_updateRows(new KeyedListModel(gadgetRoles<SpecialistUpdate>(), this)),
      m_journalRows(new KeyedListModel(gadgetRoles<JournalRow>(), this)), m_reasoningRows(new TextRows(this))
{}

// Every followed view-state signal recomputes the whole section, and the state's destruction
// detaches it so a destroyed state is never read. std::exchange empties the connection list before
// its entries are disconnected.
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

GatesPointer *GatesPresenter::pointer() const
{
    return m_pointer;
}

// Both a row change and a settled change can let a held row go, so both lead to followPointer,
// which also runs at once for the new pointer.
void GatesPresenter::setPointer(GatesPointer *pointer)
{
    if (m_pointer == pointer)
        return;
    for (const QMetaObject::Connection &connection : std::exchange(m_pointerConnections, {}))
        disconnect(connection);
    m_pointer = pointer;
    if (pointer) {
        m_pointerConnections = {connect(pointer, &GatesPointer::rowChanged, this, &GatesPresenter::followPointer),
                                connect(pointer, &GatesPointer::settledChanged, this, &GatesPresenter::followPointer),
                                connect(pointer, &GatesPointer::pressRefused, this, &GatesPresenter::sayPressRefused)};
    }
    followPointer();
    Q_EMIT pointerChanged();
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
    // The section is computed first because its blocks feed followContent below.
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

    // Without a model the controls keep their defaults.
    ApprovalControls controls;
    if (m)
        controls = {m->sessionID(), m->controlsConnected(), m->controlInFlight(), m->answeredApprovalIDs()};
    // All of the content's inputs go as one value, so followContent can skip the rebuild when
    // nothing in them changed.
    followContent({projection.positions, projection.approvals, projection.elicitations, inspector, flags.positionOwners,
                   flags.approvalIDs, std::move(controls), flags.offscreenExport, m_section.blocks,
                   flags.morePositionRows, flags.moreDecidedApprovalRows, m ? m->pendingListsApplied() : 0,
                   m && m->activeSessionID().has_value(), m ? m->answeredRequestIDs() : QSet<QString>()});

    if (differs(m_journal, m_journalEntries.block(m ? m->events() : kNoEvents))) {
        m_journalRows->sync(keyedRows(m_journal.rows, &JournalRow::id));
        Q_EMIT journalChanged();
    }
    if (differs(m_releaseChecks, ::releaseChecks(projection)))
        Q_EMIT releaseChecksChanged();
    followReasoning(projection.reasoning);
}

// Holds are keyed by tool-use id for approvals and by request id for requests. A hold lasts only
// while the model still records its answer; a new one starts for an id answered since the previous
// inputs and present in the list shown last, with the current list count, the height of its last
// press and no row yet.
void GatesPresenter::followHolds(const ContentInputs &previous, const ContentInputs &now)
{
    // No list comes once the session is closed, and a new turn forgets what was answered.
    if (!now.sessionActive) {
        m_heldApprovals.clear();
        m_heldRequests.clear();
        return;
    }
    const QSet<QString> &answered = now.controls.answeredApprovalIDs;
    // An answer the model no longer records ends its hold.
    m_heldApprovals.removeIf([&answered](const auto &hold) { return !answered.contains(hold.key()); });
    m_heldRequests.removeIf([&now](const auto &hold) { return !now.answeredRequests.contains(hold.key()); });
    // A row the pointer pressed last keeps the height it had then.
    const auto start = [this](QHash<QString, Hold> &holds, const QString &id, const QString &key, quint64 sinceList) {
        holds.insert(id, Hold{sinceList, m_pointer ? m_pointer->pressedHeight(key) : 0, -1});
    };
    // A gate that was shown when the model recorded its answer, and only then: one answered before
    // the section first showed it has no place the user saw.
    for (const QString &toolUseID : answered) {
        if (previous.controls.answeredApprovalIDs.contains(toolUseID))
            continue;
        for (const EventProjection::Approval &shown : std::as_const(m_shownApprovals))
            if (shown.toolUseID == toolUseID) {
                start(m_heldApprovals, toolUseID, kApprovalKey + shown.id, now.pendingLists);
                break;
            }
    }
    for (const QString &requestID : now.answeredRequests) {
        if (previous.answeredRequests.contains(requestID))
            continue;
        for (const EventProjection::Elicitation &shown : std::as_const(m_shownRequests))
            if (shown.requestID == requestID) {
                start(m_heldRequests, requestID, kRequestKey + requestID, now.pendingLists);
                break;
            }
    }

    // A hold still at row -1 cannot go, so one started above lasts at least until followContent
    // gives it a row.
    m_heldApprovals.removeIf([&](const auto &hold) { return goes(hold.value(), now.pendingLists); });
    m_heldRequests.removeIf([&](const auto &hold) { return goes(hold.value(), std::nullopt); });
}

// Example: an approval held at list count 4 is listed once a new list brings the count to 5; a
// request, passed no count, is always listed. Without a pointer the press counts as settled and
// the pointer as off the list.
bool GatesPresenter::goes(const Hold &hold, std::optional<quint64> pendingLists) const
{
    // An approval waits for the platform's list, which shows it decided (or leaves it out); an input
    // request answered here never comes back in one.
    return hold.row >= 0 &&
           gatescontent::mayRelease(hold.row, !pendingLists || hold.sinceList != *pendingLists,
                                    !m_pointer || m_pointer->settled(), m_pointer ? m_pointer->row() : -1);
}

// Nothing to do while no gate is held or the presenter is inactive. The content is rebuilt with
// holds marked changed only when at least one hold may go; followHolds in that rebuild removes it.
void GatesPresenter::followPointer()
{
    if ((m_heldApprovals.isEmpty() && m_heldRequests.isEmpty()) || !active())
        return;
    const quint64 lists = m_contentInputs.pendingLists;
    if (std::any_of(m_heldApprovals.cbegin(), m_heldApprovals.cend(), [&](const Hold &h) { return goes(h, lists); }) ||
        std::any_of(m_heldRequests.cbegin(), m_heldRequests.cend(),
                    [&](const Hold &h) { return goes(h, std::nullopt); }))
        followContent(m_contentInputs, true);
}

void GatesPresenter::followContent(ContentInputs inputs, bool holdsChanged)
{
    // Skips when inputs and holds are unchanged and rows already exist; an empty row model is
    // never skipped, so the first call fills it.
    if (!holdsChanged && inputs == m_contentInputs && m_contentRows->count() > 0)
        return;
    // The previous inputs let followHolds start holds only for answers new since them;
    // m_contentInputs keeps the inputs before deduplication for the next comparison.
    const ContentInputs previous = std::exchange(m_contentInputs, std::move(inputs));
    // One row per key: the projection holds one entry per id on every road it is fed by, and a
    // value set from elsewhere is held to the same rule here, the later entry standing.
    ContentInputs in = m_contentInputs;
    listbounds::keepLastOfEachKey(in.positions, [](const EventProjection::Position &p) { return p.id; });
    listbounds::keepLastOfEachKey(in.approvals, [](const EventProjection::Approval &a) { return a.id; });
    listbounds::keepLastOfEachKey(in.elicitations, [](const EventProjection::Elicitation &r) { return r.requestID; });

    // A gate answered here stays where it was answered, shown answered, whatever the list does
    // meanwhile: the model takes it out at once, the platform's next list shows an approval decided
    // (maybe past the decided rows' page, maybe elsewhere) and never an input request again, and the
    // rows below it would move under the pointer that answered it.
    followHolds(previous, in);
    // m_shownApprovals is replaced only after holding, so the next call's list shown last includes
    // the held gates in their places.
    const QList<QString> heldApprovalIDs = m_heldApprovals.keys();
    const QSet<QString> heldApprovals(heldApprovalIDs.cbegin(), heldApprovalIDs.cend());
    in.approvals = gatescontent::holdingAnswered(std::move(in.approvals), m_shownApprovals, heldApprovals);
    m_shownApprovals = in.approvals;
    const QList<QString> heldRequestIDs = m_heldRequests.keys();
    in.elicitations = gatescontent::holdingAnswered(std::move(in.elicitations), m_shownRequests,
                                                    QSet<QString>(heldRequestIDs.cbegin(), heldRequestIDs.cend()));
    m_shownRequests = in.elicitations;

    if (differs(m_positions, positionsBlock(in.positions, in.inspector, in.positionOwners, in.morePositionRows)))
        Q_EMIT positionsChanged();
    gatescontent::Lists lists;
    lists.positions = m_positions.rows;
    lists.positionsHidden = m_positions.hidden;
    // The decided rows' page is the section's page size plus the extra rows the user asked for.
    gatescontent::ApprovalRows approvals =
        gatescontent::approvalRows(in.approvals, in.controls, in.approvalIDs, in.offscreenExport,
                                   EventsSection::kListRows + in.moreDecidedApprovalRows, heldApprovals);
    lists.approvals = std::move(approvals.cards);
    lists.approvalsHidden = approvals.hidden;
    lists.requests.reserve(in.elicitations.size());
    for (const EventProjection::Elicitation &request : std::as_const(in.elicitations)) {
        // A held request shows in its answered form.
        lists.requests.append(m_heldRequests.contains(request.requestID) ? answeredRequestRow(request)
                                                                         : inputRequestRow(request));
    }
    // Which row each hold is in, and the heights kept.
    QHash<QString, Hold *> holdsByKey;
    for (const EventProjection::Approval &approval : std::as_const(in.approvals))
        if (const auto hold = m_heldApprovals.find(approval.toolUseID); hold != m_heldApprovals.end())
            holdsByKey.insert(kApprovalKey + approval.id, &*hold);
    for (auto hold = m_heldRequests.begin(); hold != m_heldRequests.end(); ++hold)
        holdsByKey.insert(kRequestKey + hold.key(), &*hold);
    // Only positive heights enter keptHeights; every other row keeps 0.
    for (auto it = holdsByKey.cbegin(); it != holdsByKey.cend(); ++it)
        if (it.value()->keptHeight > 0)
            lists.keptHeights.insert(it.key(), it.value()->keptHeight);
    m_content = std::move(lists);
    const QList<KeyedListModel::Row> rows = gatescontent::rows(in.blocks, m_content);
    // Each held row's index is recorded, which goes and mayRelease need.
    if (!holdsByKey.isEmpty())
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (Hold *hold = holdsByKey.value(rows.at(i).key))
                hold->row = int(i);
    m_contentRows->sync(rows);
    // Stops and the first waiting approval come from the same rows the model now holds.
    m_stops = gatescontent::stops(rows);
    if (differs(m_waitingApprovalRow, gatescontent::firstWaitingApproval(rows)))
        Q_EMIT waitingApprovalRowChanged();
    // A hold may go as soon as its row is known: a request answered by the keys, the pointer away.
    followPointer();
}

// Names the refused row from the lists shown last, which include held gates: for an approval its
// title, ": " and its summary's name. A key found in neither list leaves the name empty, and the
// sentence is still said.
void GatesPresenter::sayPressRefused(const QString &key)
{
    if (!model())
        return;
    QString what;
    if (key.startsWith(kApprovalKey)) {
        const QStringView id = QStringView(key).sliced(kApprovalKey.size());
        for (const EventProjection::Approval &approval : std::as_const(m_shownApprovals))
            if (approval.id == id)
                what = approvalrules::title(approval) + QStringLiteral(": ") + showntext::name(approval.summary);
    } else if (key.startsWith(kRequestKey)) {
        const QStringView id = QStringView(key).sliced(kRequestKey.size());
        for (const EventProjection::Elicitation &request : std::as_const(m_shownRequests))
            if (request.requestID == id)
                what = QStringLiteral("Input request: ") + showntext::name(request.message);
    }
    model()->sayRefusal(gatescontent::changedUnderPointer(what));
}

int GatesPresenter::nextStop(int row, bool decisive) const
{
    return gatescontent::nextStop(m_stops, row, decisive);
}

// Each call adds one page to the view state's count, and the followed signal then refreshes the
// section. Any other kind is ignored, as is a call with no view state.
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
const QString kUpdateKey = QStringLiteral("update:");
const QString kPositionKey = QStringLiteral("position:");
const QString kReviewReasonKey = QStringLiteral("reviewReason");
const QString kReviewReasonCheck = QStringLiteral("review-fidelity");
const QString kThinkingKey = QStringLiteral("thinking");

// Searches from the end so a repeated id gives its later entry, as keepLastOfEachKey does for the
// rows.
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

// Reads the model's projection, not the held lists, so a held approval the projection no longer
// lists gives empty text. Keys are tried as approval, update, position, review reason and
// thinking, whose blocks join with no separator.
QString GatesPresenter::fullText(const QString &key) const
{
    if (!model())
        return {};
    const EventProjection &projection = model()->eventProjection();
    if (key.startsWith(kApprovalKey)) {
        const EventProjection::Approval *approval =
            approvalOf(projection, QStringView(key).sliced(kApprovalKey.size()));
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

// The thinking key has no title here, and neither has an unknown one.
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

// Edits the text rows instead of resetting them wherever the new blocks continue the shown ones.
void GatesPresenter::followReasoning(const QStringList &reasoning)
{
    // Sizes first: unequal sizes skip the element comparison.
    if (reasoning.size() == m_reasoning.size() && reasoning == m_reasoning)
        return;
    // The projection keeps the newest blocks: it appends and lets the oldest go. Where the blocks
    // shown, less some of their first, start the new list, the rows lose those and gain the rest.
    // The blocks are shared with the projection's, so their data tells them apart at once.
    const auto same = [](const QString &a, const QString &b) {
        // The same data pointer and size settle it without comparing characters.
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    // Finds the fewest leading blocks of the shown list whose rest starts the new one. Example:
    // shown [A, B, C], new [B, C, D]: dropping none fails on A, dropping one matches B and C, so 1
    // comes back, A's length is removed from the front and D, from index 3 − 1 = 2, is appended.
    // Dropping all of a non-empty list is no match, so that case sets the whole text.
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
