// Start-up and the half-second poll loop of the journal.
#include "session/HubModel.h"

#include "core/HubError.h"
#include "core/JournalError.h"
#include "session/JournalInterrupt.h"

namespace
{
// The pause between the end of one pass and the start of the next.
constexpr std::chrono::milliseconds kPollPause{500};
// Pending inputs of an active session are asked for at most this often.
constexpr qint64 kPendingSpacingSeconds = 2;
} // namespace

QCoro::Task<void> HubModel::start(CancelToken cancel)
{
    QPointer self(this);
    std::optional<HubConfiguration> configuration;
    try {
        setLayout(HubLayout::load());
        configuration.emplace(HubConfiguration::configuredEnvironment());
    } catch (const std::exception &error) {
        setMessage(errorDescription(error));
        co_return;
    }
    setConfiguration(configuration);
    // The journal belongs to a workspace: hydration opens it.
    setLog(nullptr);

    std::optional<CognitoLogin::Tokens> restored;
    try {
        restored = co_await m_login.restore(*configuration, cancel);
    } catch (const std::exception &) {
        // Counts as no stored sign-in.
    }
    if (!self || cancel.cancelled())
        co_return;
    std::optional<QString> hydrationFailure;
    if (restored && restored->identityToken) {
        setToken(restored->accessToken);
        setIdentityToken(restored->identityToken);
        try {
            co_await hydrateIdentity(*restored->identityToken, true, std::nullopt, cancel);
        } catch (const std::exception &error) {
            if (!self || cancel.cancelled())
                co_return;
            setToken(std::nullopt);
            setIdentityToken(std::nullopt);
            hydrationFailure = errorDescription(error);
        }
        if (!self || cancel.cancelled())
            co_return;
    }
    m_connectedAt = m_clock.now();
    // A failed hydration keeps its sentence on screen: the user is signed out and must learn why. So
    // does a browser engine that cannot start: sign-in and the window's pages are out of reach.
    setMessage(hydrationFailure.value_or(m_webPagesUnavailable.isEmpty() ? QStringLiteral("Your Tavrilo workspace is ready.")
                                                                          : m_webPagesUnavailable));
    if (const std::shared_ptr<WorkspaceLog> log = m_log) {
        // Named first: GCC 12 cannot keep an initializer list alive across a co_await.
        EventPayload connected{{QStringLiteral("client"), QStringLiteral("macos")},
                               {QStringLiteral("root"), configuration->root}};
        // Shown, and the loop still starts: like a failed read, a failed record must not leave the
        // window deaf to other clients' stops, its pending inputs and its ledger.
        co_await reportingFailure(log->append(QStringLiteral("workspace.connected"), std::move(connected)));
        if (!self)
            co_return;
    }

    while (!cancel.cancelled()) {
        co_await pollPass(cancel);
        if (!self)
            co_return;
        if (!co_await reportingFailure(m_clock.sleep(kPollPause, cancel)))
            co_return;
    }
}

QCoro::Task<void> HubModel::pollPass(CancelToken cancel)
{
    QPointer self(this);
    std::vector<WorkspaceEvent> events;
    if (const std::shared_ptr<WorkspaceLog> log = m_log) {
        // A failed read is shown and the next pass reads again: stops of other clients, pending inputs
        // and the ledger must not go quiet for the rest of the window's life.
        QString problem;
        try {
            JournalDeltas deltas = co_await log->readDeltas();
            if (!self)
                co_return;
            events = std::move(deltas.events);
            if (!deltas.problems.isEmpty())
                problem = deltas.problems.last();
        } catch (const JournalError &error) {
            if (!self)
                co_return;
            // Another process holding the lock delays the read to a later pass; nothing is lost.
            if (!error.busy())
                problem = errorDescription(error);
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            problem = errorDescription(error);
        }
        // While the frame journal says that the journal cannot be written, which tells the user what
        // it means for the live turn, the read's own sentence does not take its place.
        if (!problem.isEmpty() && problem != m_status.shownJournalProblem && !m_frameJournal.failing())
            setMessage(problem);
        m_status.shownJournalProblem = problem;
    }

    // The pass's events are announced together, up to a mirrored stop, which is announced before it
    // closes the session.
    std::optional<NotificationHold> merging(std::in_place, this);
    for (const WorkspaceEvent &event : events) {
        if (cancel.cancelled())
            co_return;
        // The running flag, session id and connection time are read afresh: a stop mirrored for an
        // earlier event of this pass has changed them.
        if (!mergeEvent(event) || !m_running || !journalinterrupt::mirrors(event, m_connectedAt, m_sessionID))
            continue;
        setRunning(false);
        ++m_generation;
        merging.reset();
        co_await reportingFailure(invoke(QStringLiteral("interrupt")));
        if (!self)
            co_return;
        merging.emplace(this);
    }
    merging.reset();
    dropTurnNoProcessRuns();

    const QDateTime now = m_clock.now();
    if (m_close.activeSessionID && !m_close.closing && now >= m_pending.nextRefresh) {
        m_pending.nextRefresh = now.addSecs(kPendingSpacingSeconds);
        co_await reportingFailure(refreshPendingInputs());
        if (!self)
            co_return;
    }
    beginLedgerRefresh(false);
}

QCoro::Task<bool> HubModel::reportingFailure(QCoro::Task<void> work)
{
    QPointer self(this);
    try {
        co_await std::move(work);
    } catch (const std::exception &error) {
        if (self)
            setMessage(errorDescription(error));
        co_return false;
    }
    co_return bool(self);
}
