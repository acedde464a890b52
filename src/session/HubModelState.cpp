// The setters of the model's stored values. Which of the two rules a setter follows is the
// property's: values with equality announce only a change, the rest every assignment.
#include "session/HubModel.h"

#include "core/PropertyNotify.h"
#include "session/ListRows.h"

void HubModel::setLayout(std::optional<HubLayout> layout)
{
    // assignAndAnnounce announces on every call, so an identical layout still emits layoutChanged.
    assignAndAnnounce(m_layout, std::move(layout), this, &HubModel::layoutChanged);
}

void HubModel::setConfiguration(std::optional<HubConfiguration> configuration)
{
    // Every call announces: the project switch sets a configuration whose other fields are
    // unchanged, and listeners still hear configurationChanged.
    assignAndAnnounce(m_configuration, std::move(configuration), this, &HubModel::configurationChanged);
}

void HubModel::setLog(std::shared_ptr<WorkspaceLog> log)
{
    // A null log, as set at start-up, is assigned and announced like any other value.
    assignAndAnnounce(m_log, std::move(log), this, &HubModel::logChanged);
}

void HubModel::setWorkspaces(QList<NativeLive::Workspace> workspaces)
{
    assignAndAnnounce(m_account.workspaces, std::move(workspaces), this, &HubModel::workspacesChanged);
}

void HubModel::setTenantName(QString tenantName)
{
    // An equal name is not stored again and emits no signal.
    setIfChanged(m_account.tenantName, std::move(tenantName), this, &HubModel::tenantNameChanged);
}

void HubModel::setRole(QString role)
{
    setIfChanged(m_account.role, std::move(role), this, &HubModel::roleChanged);
}

void HubModel::setPlanName(QString planName)
{
    setIfChanged(m_account.planName, std::move(planName), this, &HubModel::planNameChanged);
}

void HubModel::setUserID(QString userID)
{
    setIfChanged(m_account.userID, std::move(userID), this, &HubModel::userIDChanged);
}

void HubModel::setToken(std::optional<QString> token)
{
    // std::optional compares the absence of a value as different from an empty string. For
    // example, going from none to "" announces tokenChanged, and none to none does not.
    setIfChanged(m_token, std::move(token), this, &HubModel::tokenChanged);
}

void HubModel::setIdentityToken(std::optional<QString> identityToken)
{
    setIfChanged(m_identityToken, std::move(identityToken), this, &HubModel::identityTokenChanged);
}

void HubModel::setRecentProjects(QList<NativeRecentProject> recentProjects)
{
    // Every call announces, so refreshRecentProjects, which clears first and then sets the read
    // list, emits recentProjectsChanged twice.
    assignAndAnnounce(m_projects.recent, std::move(recentProjects), this, &HubModel::recentProjectsChanged);
}

void HubModel::setProjectSelectionNotice(QString notice)
{
    setIfChanged(m_projects.notice, std::move(notice), this, &HubModel::projectSelectionNoticeChanged);
}

void HubModel::setProjectOpening(bool opening)
{
    // Only a real change of the flag announces, so repeated raising by ScopedFlag stays quiet.
    setIfChanged(m_projects.opening, opening, this, &HubModel::projectOpeningChanged);
}

void HubModel::setEvents(QList<WorkspaceEvent> events)
{
    // Set whole (the headless export's journal): the strip is replaced whole as well.
    m_lists.events.reset(listrows::events(events));
    // A whole replacement leaves no rows behind the strip.
    m_holds.eventRowsBehind = 0;
    assignAndAnnounce(m_merged.events, std::move(events), this, &HubModel::eventsChanged);
}

void HubModel::setEventProjection(EventProjection projection)
{
    assignAndAnnounce(m_merged.projection, std::move(projection), this, &HubModel::eventProjectionChanged);
}

void HubModel::advancePendingInputGeneration()
{
    // The current value plus one always differs from the current value, so each call announces.
    setIfChanged(m_pending.generation, m_pending.generation + 1, this, &HubModel::pendingInputGenerationChanged);
}

void HubModel::setTeamRevision(std::optional<QString> revision)
{
    setIfChanged(m_merged.teamRevision, std::move(revision), this, &HubModel::teamRevisionChanged);
}

void HubModel::setUsageByAgent(UsageByAgent usage)
{
    assignAndAnnounce(m_merged.usageByAgent, std::move(usage), this, &HubModel::usageByAgentChanged);
}

void HubModel::setPresence(NativePresence presence)
{
    assignAndAnnounce(m_merged.presence, std::move(presence), this, &HubModel::presenceChanged);
}

void HubModel::setPersistedWorkspaceUsage(std::optional<NativeLedgerUsage> usage)
{
    assignAndAnnounce(m_ledger.workspaceUsage, std::move(usage), this, &HubModel::persistedWorkspaceUsageChanged);
}

void HubModel::setPersistedSessionUsage(std::optional<NativeLedgerUsage> usage)
{
    assignAndAnnounce(m_ledger.sessionUsage, std::move(usage), this, &HubModel::persistedSessionUsageChanged);
}

void HubModel::setPersistedSessionUsagePending(bool pending)
{
    setIfChanged(m_ledger.sessionUsagePending, pending, this, &HubModel::persistedSessionUsagePendingChanged);
}

void HubModel::advanceLedgerGeneration()
{
    // Like the pending generation, every call yields a new value and one ledgerGenerationChanged.
    setIfChanged(m_ledger.generation, m_ledger.generation + 1, this, &HubModel::ledgerGenerationChanged);
}

void HubModel::setNextLedgerRefresh(QDateTime time)
{
    setIfChanged(m_ledger.nextRefresh, std::move(time), this, &HubModel::nextLedgerRefreshChanged);
}

void HubModel::setLedgerTask(Job task)
{
    // Unlike setProjectOpenTask, this setter emits its own property signal and not
    // hasOwnedCleanupChanged.
    setIfChanged(m_ledger.task, std::move(task), this, &HubModel::ledgerTaskChanged);
}

void HubModel::setHeadlessFrameCount(qint64 count)
{
    setIfChanged(m_headless.frameCount, count, this, &HubModel::headlessFrameCountChanged);
}

void HubModel::setHeadlessTurnProgress(TurnProgress progress)
{
    assignAndAnnounce(m_headless.turnProgress, std::move(progress), this, &HubModel::headlessTurnProgressChanged);
}

void HubModel::setRenderedActivity(QImage image)
{
    // QImage equality compares contents, so an identical rendering announces nothing.
    setIfChanged(m_headless.renderedActivity, std::move(image), this, &HubModel::renderedActivityChanged);
}

void HubModel::setCapturedPDF(QImage image)
{
    setIfChanged(m_headless.capturedPDF, std::move(image), this, &HubModel::capturedPDFChanged);
}

void HubModel::setCapturedBrowser(QImage image)
{
    setIfChanged(m_headless.capturedBrowser, std::move(image), this, &HubModel::capturedBrowserChanged);
}

void HubModel::setMessage(QString message)
{
    // The counter counts calls, not changes. For example, the same sentence set twice raises said
    // by two but emits messageChanged at most once.
    ++m_status.said;
    // showUncounted shows a sentence without raising the counter.
    showUncounted(std::move(message));
}

void HubModel::showUncounted(QString sentence)
{
    setIfChanged(m_status.message, std::move(sentence), this, &HubModel::messageChanged);
}

void HubModel::setPrompt(QString prompt)
{
    setIfChanged(m_prompt, std::move(prompt), this, &HubModel::promptChanged);
}

void HubModel::setActiveTools(ToolTargets tools)
{
    // Set whole (a turn's end, a test): the rows follow at once, as a reset.
    m_lists.activeTools.reset(tools);
    m_activeTools.assign(std::move(tools));
    // The announcement is unconditional, even when the tools are unchanged.
    announce(&HubModel::activeToolsChanged);
}

void HubModel::setSelectedSkipID(QString id)
{
    setIfChanged(m_controls.selectedSkipID, std::move(id), this, &HubModel::selectedSkipIDChanged);
}

void HubModel::setControlInFlight(bool inFlight)
{
    setIfChanged(m_controls.controlInFlight, inFlight, this, &HubModel::controlInFlightChanged);
}

void HubModel::setAnsweredApprovalIDs(QSet<QString> ids)
{
    setIfChanged(m_controls.answeredApprovalIDs, std::move(ids), this, &HubModel::answeredApprovalIDsChanged);
}

void HubModel::setBrowserHolder(QString holder)
{
    setIfChanged(m_controls.browserHolder, std::move(holder), this, &HubModel::browserHolderChanged);
}

void HubModel::setBrowserSessionPresent(bool present)
{
    setIfChanged(m_controls.browserSessionPresent, present, this, &HubModel::browserSessionPresentChanged);
}

void HubModel::setOperatorPaused(bool paused)
{
    setIfChanged(m_controls.operatorPaused, paused, this, &HubModel::operatorPausedChanged);
}

void HubModel::setClosingSession(bool closing)
{
    // The closing flag read by the project and workspace guards changes only here.
    setIfChanged(m_close.closing, closing, this, &HubModel::closingSessionChanged);
}

void HubModel::setActiveSessionID(std::optional<QString> id)
{
    setIfChanged(m_close.activeSessionID, std::move(id), this, &HubModel::activeSessionIDChanged);
}

void HubModel::setCleanupFailure(std::optional<QString> failure)
{
    setIfChanged(m_close.cleanupFailure, std::move(failure), this, &HubModel::cleanupFailureChanged);
}

void HubModel::setSessionID(QString id)
{
    setIfChanged(m_sessionID, std::move(id), this, &HubModel::sessionIDChanged);
}

void HubModel::setRunning(bool running)
{
    // pollPass clears this flag before it interrupts for a mirrored stop.
    setIfChanged(m_running, running, this, &HubModel::runningChanged);
}

void HubModel::setSelectedProfile(bool selected)
{
    setIfChanged(m_view.selectedProfile, selected, this, &HubModel::selectedProfileChanged);
}

void HubModel::setSelectedDocumentTab(QString tab)
{
    setIfChanged(m_view.selectedDocumentTab, std::move(tab), this, &HubModel::selectedDocumentTabChanged);
}

void HubModel::setExpandedInspector(QString section)
{
    setIfChanged(m_view.expandedInspector, std::move(section), this, &HubModel::expandedInspectorChanged);
}

void HubModel::setDocument(QString document)
{
    setIfChanged(m_view.document, std::move(document), this, &HubModel::documentChanged);
}

void HubModel::setDocumentURL(QUrl url)
{
    setIfChanged(m_view.documentURL, std::move(url), this, &HubModel::documentURLChanged);
}

void HubModel::setChangesLoading(bool loading)
{
    setIfChanged(m_changes.loading, loading, this, &HubModel::changesLoadingChanged);
}

void HubModel::setChangesShuttingDown(bool shuttingDown)
{
    setIfChanged(m_changes.shuttingDown, shuttingDown, this, &HubModel::changesShuttingDownChanged);
}

void HubModel::advanceChangesGeneration()
{
    // Each call yields a new value, so changesGenerationChanged fires every time.
    setIfChanged(m_changes.generation, m_changes.generation + 1, this, &HubModel::changesGenerationChanged);
}

void HubModel::setChangesReadTask(Job task)
{
    setIfChanged(m_changes.readTask, std::move(task), this, &HubModel::changesReadTaskChanged);
}

void HubModel::setChangeFiles(QList<NativeChangeFile> files)
{
    assignAndAnnounce(m_changes.files, std::move(files), this, &HubModel::changeFilesChanged);
}

void HubModel::setChangesTruncated(bool truncated)
{
    setIfChanged(m_changes.truncated, truncated, this, &HubModel::changesTruncatedChanged);
}

void HubModel::setSelectedChangePath(std::optional<QString> path)
{
    setIfChanged(m_changes.selectedPath, std::move(path), this, &HubModel::selectedChangePathChanged);
}

void HubModel::setSelectedChangeDiff(QString diff)
{
    setIfChanged(m_changes.selectedDiff, std::move(diff), this, &HubModel::selectedChangeDiffChanged);
}

void HubModel::setSelectedChangeAST(std::optional<NativeASTResult> ast)
{
    // An equal or absent result is still assigned and announced.
    assignAndAnnounce(m_changes.selectedAST, std::move(ast), this, &HubModel::selectedChangeASTChanged);
}

void HubModel::setChangesError(QString error)
{
    setIfChanged(m_changes.error, std::move(error), this, &HubModel::changesErrorChanged);
}
