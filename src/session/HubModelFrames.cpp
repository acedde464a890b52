// Realtime frame intake: the one point where a live frame changes the model.
#include "session/HubModel.h"

#include "core/FreedMemory.h"
#include "core/HubError.h"
#include "core/ScopedCount.h"
#include "core/async/NextEmission.h"
#include "core/async/SerialExecutor.h"
#include "core/async/Sleep.h"
#include "core/async/Spawn.h"
#include "session/EnsureCurrent.h"
#include "session/EventMerge.h"
#include "session/HubStatus.h"
#include "session/RunningTools.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

namespace
{
bool endsTurnHere(const QString &kind)
{
    return kind == QLatin1StringView("done") || kind == QLatin1StringView("turn_end") ||
           kind == QLatin1StringView("turn_completed");
}

// A frame that asks for the pending inputs: an approval gate opened, or a verification decided.
bool touchesPendingInputs(const QString &kind, const Json &payload)
{
    if (kind == QLatin1StringView("hook"))
        return json::string(payload, "phase") == QLatin1StringView("approval_pending");
    return kind == QLatin1StringView("verify") && payload.contains("decision");
}

// The frame's agent, this model's session and the frame's turn, set in its event payload.
void stampIdentity(Json &payload, const Json &frame, const QString &session)
{
    if (const auto agent = frame.find("agent"); agent != frame.end())
        payload["agent"] = *agent;
    else
        payload.erase("agent");
    payload["session_id"] = json::toStd(session);
    if (const auto turn = json::string(frame, "turnId"))
        payload["turnId"] = json::toStd(*turn);
}

// The event payload: the frame's own, with the agent, this model's session and the turn set.
Json eventPayload(const Json &frame, const QString &session)
{
    const auto own = frame.find("payload");
    Json payload = own != frame.end() && own->is_object() ? *own : Json::object();
    stampIdentity(payload, frame, session);
    return payload;
}

// The event payload lent out of the frame rather than copied (a payload of megabytes costs a copy
// and a free as long as its parse), and given back as it came before the journal takes the frame.
struct LentPayload
{
    static constexpr const char *kKeys[] = {"agent", "session_id", "turnId"};

    Json payload;
    bool fromFrame = false;
    // The payload's own values of the keys the event sets.
    std::optional<Json> before[std::size(kKeys)];
};

LentPayload lendPayload(Json &frame, const QString &session)
{
    LentPayload lent;
    const auto own = frame.find("payload");
    if (own == frame.end() || !own->is_object()) {
        lent.payload = eventPayload(frame, session);
        return lent;
    }
    lent.fromFrame = true;
    lent.payload = std::move(*own);
    for (std::size_t i = 0; i < std::size(LentPayload::kKeys); ++i)
        if (const auto it = lent.payload.find(LentPayload::kKeys[i]); it != lent.payload.end())
            lent.before[i] = *it;
    stampIdentity(lent.payload, frame, session);
    return lent;
}

void giveBack(Json &frame, LentPayload &lent)
{
    if (!std::exchange(lent.fromFrame, false))
        return;
    for (std::size_t i = 0; i < std::size(LentPayload::kKeys); ++i) {
        if (lent.before[i])
            lent.payload[LentPayload::kKeys[i]] = std::move(*lent.before[i]);
        else
            lent.payload.erase(LentPayload::kKeys[i]);
    }
    frame["payload"] = std::move(lent.payload);
}

// Past this a frame is made text, journaled and freed on a worker, while the window goes on.
constexpr std::size_t kLargeFrameBytes = 1 << 20;

std::shared_ptr<SerialExecutor> worker(std::shared_ptr<SerialExecutor> &slot)
{
    if (!slot)
        slot = std::make_shared<SerialExecutor>(QStringLiteral("large-frames"));
    return slot;
}

QCoro::Task<void> giveMemoryBack(QPointer<HubModel> model, std::shared_ptr<SerialExecutor> largeFrames)
{
    // After the batch that holds the turn's end, and after the journal's copies of its frames.
    co_await sleepFor(std::chrono::milliseconds(0), {});
    if (model)
        co_await model->journalSettled();
    if (largeFrames)
        largeFrames->post([] { freedmemory::giveBack(); });
    else
        freedmemory::giveBack();
}
} // namespace

class HubModel::FrameBatch final : public RealtimeSubscription::Batch
{
public:
    explicit FrameBatch(HubModel *model) : m_model(model), m_hold(model)
    {
        if (m_model)
            ++m_model->m_frameBatches;
    }
    ~FrameBatch() override
    {
        if (!m_model)
            return;
        --m_model->m_frameBatches;
        m_model->m_frameJournal.flush();
    }
    // The batch's records go to the journal together; the batch does not wait for them, so a journal
    // that another process holds keeps no change of the batch from the window.
    QCoro::Task<void> finish() override
    {
        if (m_model)
            m_model->m_frameJournal.flush();
        co_return;
    }

private:
    QPointer<HubModel> m_model;
    // Last: the batch's changes are announced once its records are on their way.
    NotificationHold m_hold;
};

RealtimeSubscription::BatchScope HubModel::frameBatches()
{
    return [model = QPointer(this)]() -> std::unique_ptr<RealtimeSubscription::Batch> {
        return std::make_unique<FrameBatch>(model.data());
    };
}

QCoro::Task<void> HubModel::journalSettled(CancelToken cancel)
{
    co_await m_frameJournal.settled(std::move(cancel));
}

QCoro::Task<void> HubModel::waitForFrameJournal(CancelToken cancel)
{
    QPointer self(this);
    // The wait is long: the window shows what the batch changed so far, and the status line.
    const HoldsLifted lifted(this);
    while (m_frameJournal.blocksIntake() && !m_close.closing && !cancel.cancelled()) {
        // Named first: GCC 12 cannot keep an initializer list alive across a co_await in one expression.
        NextEmission<HubModel> next(this, {&HubModel::frameJournalChanged, &HubModel::closingSessionChanged}, cancel);
        co_await std::move(next);
        ensureCurrent(self);
    }
}

void HubModel::followFrameJournal()
{
    const QString sentence = m_frameJournal.sentence();
    if (sentence != m_status.shownFrameJournal) {
        if (!sentence.isEmpty())
            setMessage(sentence);
        else if (m_status.message == m_status.shownFrameJournal)
            setMessage(FrameJournal::recoveredSentence());
        m_status.shownFrameJournal = sentence;
    }
    Q_EMIT frameJournalChanged();
}

QCoro::Task<void> HubModel::receiveFrame(Json frame, CancelToken cancel, FrameOrigin origin)
{
    // A frame that arrives while the session closes is kept, merged and journaled, so the journal of
    // a stopped turn holds its last frames; but it acts on nothing (no pending-input query, no project
    // call), and the close does not wait for it.
    const bool recordOnly = m_close.closing;
    std::optional<ScopedCount> invocation;
    if (!recordOnly)
        invocation.emplace(this, [this](int delta) { changeActiveInvocations(delta); });
    QPointer self(this);
    const std::optional<QString> kindText = json::string(frame, "kind");
    if (!m_configuration || !m_identityToken || !kindText)
        co_return;
    // A frame that cannot be journaled is not taken: it waits in the connection until the journal
    // can take it, and what was merged before is written first.
    if (!recordOnly && m_frameJournal.blocksIntake()) {
        co_await waitForFrameJournal(cancel);
        ensureCurrent(self);
        if (!m_configuration || !m_identityToken)
            co_return;
    }
    const QString kind = *kindText;
    const HubConfiguration configuration = *m_configuration;
    const QString agent = json::string(frame, "agent").value_or(QString());
    // A project call's handling reads the frame as it came, after the journal has taken it.
    std::optional<Json> call;
    if (kind == QLatin1StringView("project_call"))
        call = frame;
    LentPayload lent = lendPayload(frame, m_sessionID);
    const Json &payload = lent.payload;
    // A frame of megabytes is made text on a worker: the window answers meanwhile.
    const bool large = json::holdsMoreThan(payload, kLargeFrameBytes);
    EventPayload text;
    QMap<QString, qsizetype> wholeCharacters;
    if (large) {
        const std::shared_ptr<SerialExecutor> work = worker(m_largeFrames);
        // The worker owns the payload while it reads it, whatever becomes of this frame meanwhile.
        // The counts of what the model keeps cut are made there too.
        auto made = [object = std::move(lent.payload)]() mutable {
            EventPayload strings = WorkspaceEvent::stringPayload(object);
            QMap<QString, qsizetype> counts = eventmerge::wholeCharacters(strings);
            return std::tuple(std::move(object), std::move(strings), std::move(counts));
        };
        auto [object, strings, counts] = co_await work->run(std::move(made));
        ensureCurrent(self);
        lent.payload = std::move(object);
        text = std::move(strings);
        wholeCharacters = std::move(counts);
        if (!m_configuration || !m_identityToken)
            co_return;
    } else {
        text = WorkspaceEvent::stringPayload(payload);
    }

    // Running tool calls, before the merge: a repeated frame still keeps them right. The calls and
    // their rows change by the one call a frame names, never as a copy of all that run.
    const RunningTools::Change tools = m_activeTools.apply(kind, payload, agent);
    if (tools.started)
        m_lists.activeTools.started(*tools.started);
    for (const QString &id : tools.removed)
        m_lists.activeTools.ended(id);
    if (tools.started || !tools.removed.isEmpty())
        announce(&HubModel::activeToolsChanged);
    if (tools.ended.contains(m_controls.selectedSkipID))
        setSelectedSkipID({});

    // The journal's copy is the frame itself, with this model's session and workspace.
    frame["tenantId"] = json::toStd(configuration.tenantID);
    frame["sessionId"] = json::toStd(m_sessionID);
    WorkspaceEvent event;
    event.id = WorkspaceEvent::projectionID(frame, WorkspaceEvent::newID());
    event.timestamp = json::string(frame, "ts").value_or(m_clock.now().toUTC().toString(Qt::ISODate));
    event.appID = configuration.appID;
    event.tenantID = configuration.tenantID;
    event.kind = kind;
    event.payload = text;
    event.wholeCharacters = std::move(wholeCharacters);
    const bool merged = mergeEvent(event, &payload);
    // What the rest of the frame's handling reads of the payload, before the frame takes it back.
    const bool asksForPendingInputs = !recordOnly && touchesPendingInputs(kind, payload);
    std::optional<bool> liveViewAvailable;
    if (kind == QLatin1StringView("browser_live_view"))
        if (const auto available = payload.find("available"); available != payload.end() && available->is_boolean())
            liveViewAvailable = available->get<bool>();
    giveBack(frame, lent);
    // Only a new event is journaled: a repeated frame is already there, once.
    const std::shared_ptr<WorkspaceLog> log = merged ? m_log : nullptr;
    if (log)
        frame["journalEventId"] = json::toStd(event.id);
    if (large) {
        // Its text for the journal is made, and its parse freed, on the worker.
        const std::shared_ptr<SerialExecutor> work = worker(m_largeFrames);
        auto made = [log, frame = std::move(frame)]() mutable {
            const Json document = std::move(frame);
            return log ? log->frameRecords(document) : std::vector<QByteArray>();
        };
        std::vector<QByteArray> records = co_await work->run(std::move(made));
        ensureCurrent(self);
        if (log)
            m_frameJournal.add(log, std::move(records));
    } else if (log) {
        // A frame too large for the journal fails here, before anything of it is written.
        m_frameJournal.add(log, log->frameRecords(frame));
    }
    if (log && m_frameBatches == 0) {
        // Outside a batch the frame is journaled before the intake goes on.
        co_await m_frameJournal.written(cancel);
        ensureCurrent(self);
    }

    // A frame's long waits go after its journal records (and those of the frames before it), and
    // do not hold back what the window shows meanwhile.
    const bool runsProjectCall =
        kind == QLatin1StringView("project_call") && !recordOnly && !m_close.closing && !cancel.cancelled();
    if ((asksForPendingInputs || runsProjectCall) && m_frameJournal.waitingRecords() > 0) {
        const HoldsLifted lifted(this);
        co_await m_frameJournal.written(cancel);
        ensureCurrent(self);
    }
    if (asksForPendingInputs) {
        const HoldsLifted lifted(this);
        co_await refreshPendingInputs();
        ensureCurrent(self);
    }
    if (runsProjectCall && !m_close.closing && !cancel.cancelled()) {
        const HoldsLifted lifted(this);
        co_await handleProjectCall(*call, eventPayload(*call, m_sessionID), configuration, cancel);
        ensureCurrent(self);
    }
    if (endsTurnHere(kind)) {
        setRunning(false);
        setActiveTools({});
        setSelectedSkipID({});
        // The turn's changes are read afresh, with the selection as it is when the read starts. Not
        // awaited: the frame does not wait for the companion, whose read is the model's own task.
        QMetaObject::invokeMethod(
            this,
            [this] {
                spawn(this, refreshChanges(m_changes.selectedPath),
                      [this](QString sentence) { setMessage(std::move(sentence)); });
            },
            Qt::QueuedConnection);
        // What the turn's frames were parsed into is freed by now, or once the batch ends and the
        // journal has written their records: its pages go back to the system then, not at the next
        // turn's peak. Large frames are freed on their worker, which gives the pages back after them.
        spawn(this, giveMemoryBack(QPointer(this), m_largeFrames), [](const QString &) {});
    }
    if (liveViewAvailable) {
        setBrowserSessionPresent(*liveViewAvailable);
        if (!*liveViewAvailable) {
            m_documents.invalidateBrowser();
            setBrowserHolder(QStringLiteral("agent"));
        }
    }
    if (endsTurnHere(kind)) {
        setBrowserSessionPresent(false);
        setBrowserHolder(QStringLiteral("agent"));
        m_documents.invalidateBrowser();
    }
    if (kind == QLatin1StringView("transport_error"))
        showTransportError(text.value(QStringLiteral("message")), origin);
}

void HubModel::showTransportError(const QString &text, FrameOrigin origin)
{
    if (text.isEmpty()) {
        setMessage(QStringLiteral("Realtime connection lost."));
    } else if (origin == FrameOrigin::platform) {
        setMessage(hubstatus::platformTransportError(text));
    } else {
        // The line before the first of a run of notices is what comes back with the connection.
        if (!m_status.connectionNotice || m_status.message != *m_status.connectionNotice)
            m_status.beforeConnectionNotice = m_status.message;
        m_status.connectionNotice = text;
        showUncounted(text);
    }
}

void HubModel::realtimeRestored()
{
    if (const std::optional<QString> notice = std::exchange(m_status.connectionNotice, std::nullopt);
        notice && m_status.message == *notice)
        showUncounted(std::exchange(m_status.beforeConnectionNotice, QString()));
}

quint64 HubModel::saidCount(bool refusals) const
{
    return refusals ? m_status.said : m_status.said - m_status.refusals;
}

void HubModel::sayUnlessSaidSince(quint64 since, QString sentence, bool refusals)
{
    if (saidCount(refusals) != since)
        return;
    if (m_status.connectionNotice && m_status.message == *m_status.connectionNotice) {
        m_status.beforeConnectionNotice = std::move(sentence);
        return;
    }
    sayOutcome(std::move(sentence));
}

void HubModel::sayOutcome(QString sentence)
{
    // Counted before the line changes: what follows the line then hears of both at once.
    ++m_status.outcomes;
    setMessage(std::move(sentence));
    Q_EMIT outcomeSaid();
}

void HubModel::sayRefusal(QString sentence)
{
    ++m_status.refusals;
    sayOutcome(std::move(sentence));
}
