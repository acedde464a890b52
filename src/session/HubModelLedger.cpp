// The persisted usage ledger: the spaced refresh of the workspace's and the session's usage
// summaries, what drops an answer that arrives too late, and the labels made from them.
#include "session/HubModel.h"

#include "core/HubError.h"
#include "session/LedgerLabels.h"

namespace
{
// One query serves both reads: a null sessionId asks for the workspace summary and a session id
// asks for that session's, with the period always sent empty.
const QString kUsageQuery = QStringLiteral(
    "query NativeCustomerUsage($period: String!, $tenantId: String, $sessionId: ID) { getUsageSummary(period: "
    "$period, tenantId: $tenantId, sessionId: $sessionId) { tenantId sessionId period totalInputTokens "
    "totalOutputTokens totalTokens unknownUsageRecords estimatedCostAmount estimatedCostCurrency unknownCostRecords "
    "pendingUsageRecords sessionLedgerReady agents { agentId unattributed recordCount totalInputTokens "
    "totalOutputTokens totalTokens totalCostCents estimatedCostAmount estimatedCostCurrency unknownCostRecords "
    "unknownUsageRecords } } }");

// Unforced refreshes start at most this often.
constexpr qint64 kLedgerSpacingSeconds = 15;

// The usage summary of the workspace, or of `session` in it.
QCoro::Task<NativeLedgerUsage> readPersistedUsage(HubConfiguration configuration, QString token,
                                                  std::optional<QString> session, CancelToken cancel)
{
    // Checked again after the request, so a cancel that lands during the wait stops here instead
    // of decoding an answer nobody will use.
    cancel.throwIfCancelled();
    const Json variables{{"period", ""},
                         {"tenantId", json::toStd(configuration.tenantID)},
                         {"sessionId", session ? Json(json::toStd(*session)) : Json()}};
    const Json data = co_await NativeLive::graphql(kUsageQuery, variables, configuration, token, cancel);
    cancel.throwIfCancelled();
    const auto summary = data.find("getUsageSummary");
    // A missing or non-object summary and one that decodes but fails valid() both throw, so
    // callers only ever receive a usage that passed decode's checks.
    if (summary == data.end() || !summary->is_object())
        throw HubError(QStringLiteral("Persisted Tavrilo usage is unavailable."));
    NativeLedgerUsage usage = NativeLedgerUsage::decode(*summary);
    if (!usage.valid())
        throw HubError(QStringLiteral("Persisted Tavrilo usage could not be confirmed."));
    co_return usage;
}
} // namespace

// Keeps at most one refresh alive: it is skipped while closing, without connected controls,
// without a workspace, or while a task handle is still held. Unforced calls are also skipped while
// changes shut down and before nextRefresh.
void HubModel::beginLedgerRefresh(bool force)
{
    if (m_close.closing || (!force && m_changes.shuttingDown) || !controlsConnected())
        return;
    if (!m_configuration || m_configuration->tenantID.isEmpty() || m_ledger.task.isValid())
        return;
    const QDateTime now = m_clock.now();
    if (!force && now < m_ledger.nextRefresh)
        return;
    // The next slot is taken before the job starts, so even a failing refresh spaces the next one:
    // a start at second 100 turns unforced calls away until second 115.
    setNextLedgerRefresh(now.addSecs(kLedgerSpacingSeconds));
    // Only the job whose serial is still current clears the handle when it ends, so an older job
    // finishing late never drops the handle of a newer one.
    const quint64 serial = ++m_ledger.taskSerial;
    // The job holds a QPointer rather than the model, so if the model is destroyed the job ends
    // without touching it.
    Job job = Job::start([model = QPointer(this), serial](CancelToken token) -> QCoro::Task<void> {
        if (!model)
            co_return;
        co_await model->refreshPersistedLedger(token);
        if (model && model->m_ledger.taskSerial == serial)
            model->setLedgerTask({});
    });
    // A refresh with nothing to do has ended already and is not kept.
    if (!job.isFinished())
        setLedgerTask(std::move(job));
}

// Raising the generation makes any answer still in flight fail current() and change nothing.
// Setting nextRefresh to the distant past lets the next unforced call start at once.
void HubModel::clearPersistedLedger()
{
    advanceLedgerGeneration();
    // Not taken out: the handle stays until the task itself ends, so no second refresh starts before
    // the cancelled one is over.
    m_ledger.task.cancel();
    setPersistedWorkspaceUsage(std::nullopt);
    setPersistedSessionUsage(std::nullopt);
    setPersistedSessionUsagePending(true);
    setNextLedgerRefresh(distantPast());
}

// The handle is copied before the wait, and the member is cleared only if it still holds that same
// job, so a refresh started during the wait is left in place.
QCoro::Task<void> HubModel::stopLedgerRefresh()
{
    const Job task = m_ledger.task;
    if (!task.isValid())
        co_return;
    QPointer self(this);
    task.cancel();
    co_await task.finished();
    if (self && m_ledger.task == task)
        setLedgerTask({});
}

// Reads the workspace summary first and then the session's, storing each as soon as it passes its
// checks. Every await is followed by current(), so a late answer changes nothing.
QCoro::Task<void> HubModel::refreshPersistedLedger(CancelToken cancel)
{
    if (!m_configuration || m_configuration->tenantID.isEmpty() || !m_identityToken)
        co_return;
    // Captured before the first wait so that current() can compare them with what the model holds
    // afterwards.
    const HubConfiguration configuration = *m_configuration;
    const qint64 generation = m_ledger.generation;
    const QString session = m_sessionID;
    const QString user = m_account.userID;
    QPointer self(this);
    // An answer counts only for the user, workspace, session and ledger generation it was asked for.
    const auto current = [&] {
        return self && !cancel.cancelled() && !m_close.closing && m_ledger.generation == generation &&
               m_configuration && m_configuration->tenantID == configuration.tenantID && m_sessionID == session &&
               m_account.userID == user;
    };
    // Tells the catch whether the workspace summary of this run already replaced the old one and
    // must be kept.
    bool workspaceStored = false;
    try {
        co_await refreshIdentityIfNeeded(cancel);
        if (!self)
            co_return;
        if (!m_identityToken)
            throw HubError(QStringLiteral("Sign in before using workspace controls."));
        const QString token = *m_identityToken;
        if (!current())
            co_return;
        NativeLedgerUsage workspace = co_await readPersistedUsage(configuration, token, std::nullopt, cancel);
        if (!current())
            co_return;
        // The workspace answer must name this tenant and carry no session; a session id here would
        // mean a summary of the wrong scope.
        if (workspace.tenantId != configuration.tenantID || workspace.sessionId)
            throw HubError(QStringLiteral("The persisted usage workspace could not be confirmed."));
        setPersistedWorkspaceUsage(std::move(workspace));
        workspaceStored = true;
        NativeLedgerUsage sessionUsage = co_await readPersistedUsage(configuration, token, session, cancel);
        if (!current())
            co_return;
        if (sessionUsage.tenantId != configuration.tenantID || !sessionUsage.sessionId ||
            sessionUsage.sessionId->isEmpty())
            throw HubError(QStringLiteral("The persisted usage session could not be confirmed."));
        // A session ledger that is not yet ready is stored but stays marked pending.
        const bool ready = sessionUsage.sessionLedgerReady;
        setPersistedSessionUsage(std::move(sessionUsage));
        setPersistedSessionUsagePending(!ready);
    } catch (...) {
        // No failure reaches the status line: the labels show what is left.
        if (!current())
            co_return;
        // If a failure comes after the workspace read, that summary stays and only the session
        // usage is cleared and marked pending. A failure before it clears both.
        if (!workspaceStored)
            setPersistedWorkspaceUsage(std::nullopt);
        setPersistedSessionUsage(std::nullopt);
        setPersistedSessionUsagePending(true);
    }
}

QString HubModel::workspaceLedgerLabel() const
{
    return ledgerlabels::workspaceLabel(
        {controlsConnected(), m_ledger.workspaceUsage, m_ledger.sessionUsage, m_ledger.sessionUsagePending});
}

QString HubModel::sessionLedgerLabel() const
{
    return ledgerlabels::sessionLabel(
        {controlsConnected(), m_ledger.workspaceUsage, m_ledger.sessionUsage, m_ledger.sessionUsagePending});
}

QString HubModel::persistedCostLabel() const
{
    return ledgerlabels::costLabel(
        {controlsConnected(), m_ledger.workspaceUsage, m_ledger.sessionUsage, m_ledger.sessionUsagePending});
}

std::optional<QString> HubModel::unattributedLedgerLabel() const
{
    return ledgerlabels::unattributedLabel(m_ledger.sessionUsage);
}

std::optional<QString> HubModel::pendingAttributionLabel() const
{
    return ledgerlabels::pendingAttributionLabel(m_ledger.sessionUsage);
}

std::optional<NativeAgentLedgerUsage> HubModel::persistedAgentUsage(const std::optional<QString> &agentID) const
{
    return ledgerlabels::agentUsage(m_ledger.sessionUsage, agentID);
}

// mid(8) drops the eight characters of the prefix: "tavrilo_reviewer" gives
// usageLabel("reviewer").
QString HubModel::persistedAgentHelp(const QString &agentID) const
{
    // The live line names the specialist without its role prefix ("tavrilo_").
    return ledgerlabels::agentHelp(persistedAgentUsage(agentID), usageLabel(agentID.mid(8)));
}

Json HubModel::ledgerCaptureEvidence() const
{
    return ledgerlabels::captureEvidence(m_ledger.workspaceUsage, m_ledger.sessionUsage, m_ledger.sessionUsagePending);
}
