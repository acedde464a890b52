#pragma once

#include "cloud/CognitoLogin.h"
#include "cloud/NativeControls.h"
#include "cloud/NativeLive.h"
#include "cloud/TokenSource.h"
#include "core/HubConfiguration.h"
#include "core/HubLayout.h"
#include "core/Json.h"
#include "core/LiveSessionMark.h"
#include "core/WorkspaceEvent.h"
#include "core/WorkspaceLog.h"
#include "core/async/CancelToken.h"
#include "core/async/Job.h"
#include "live/EventProjection.h"
#include "session/FrameJournal.h"
#include "session/HoldsLifted.h"
#include "session/HubClock.h"
#include "session/HubModelDependencies.h"
#include "session/HubModelExportFace.h"
#include "session/HubModelWindowFace.h"
#include "session/HubStatus.h"
#include "session/MergedEvents.h"
#include "session/NotificationHold.h"
#include "session/NotificationHolds.h"
#include "session/PendingInputs.h"
#include "session/ProjectCallBook.h"
#include "session/ProjectCallRules.h"
#include "session/ProjectChoice.h"
#include "session/RunningTools.h"
#include "session/SessionClose.h"
#include "session/SignedInAccount.h"
#include "session/StatusReports.h"
#include "session/ToolTarget.h"
#include "session/TurnControls.h"
#include "session/UsageLedger.h"
#include "session/ViewSelections.h"
#include "session/WorkingTreeChanges.h"
#include "workspace/NativeDocuments.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class HubActions;
Q_MOC_INCLUDE("session/HubActions.h")
class OpenPanels;
class SerialExecutor;

// The one observable model of a hub window (or of a headless export): sign-in and workspace, the
// selected project and its tools, the merged events and what they project, usage, the project-call
// bookkeeping, run controls and the session, the working-tree changes, the opened document and the
// view selections. Main thread only.
//
// Every stored value a view may read is a property with a change signal. A value with equality
// announces only a different value; the others (layout, configuration, journal, lists and records of
// the subsystems) announce every assignment. Derived values are worked out on every read and
// announce whenever one of their inputs does. Private state no view can read has no signal.
//
// Behaviour is split by concern: construction and the derived values here and in HubModel.cpp,
// setters in HubModelState.cpp, and one HubModel<Concern>.cpp per concern (start-up, sign-in,
// identity, turn, frames, close, controls, pending inputs, ledger, changes, projects, ...). The
// private state of a concern is a struct of its own header, named for it: the working-tree changes
// in WorkingTreeChanges (m_changes), the usage ledger in UsageLedger (m_ledger), the session's close
// in SessionClose (m_close), the notification holds in NotificationHolds (m_holds), and so on.
//
// Its faces can be read apart: the properties below are what the window reads, with the lists it
// shows row by row in HubModelWindowFace.h; what the headless export reads beyond them is
// HubModelExportFace.h; the rest of this header is the model's own (its values, setters and
// operations).
class HubModel : public QObject, public HubModelWindowFace, public HubModelExportFace
{
    Q_OBJECT

    // What the window reads. Only the view state is writable from QML; everything else changes
    // through the model's operations (the actions). Secrets and internals (the tokens, the journal,
    // the configuration, the tasks, the counters) are C++ accessors only, for the operations, the
    // headless export and tests. An absent value reads as undefined.

    // Sign-in and workspace.
    Q_PROPERTY(NativeDocuments *documents READ documents CONSTANT)
    Q_PROPERTY(HubActions *actions READ actions CONSTANT)
    Q_PROPERTY(KeyedListModel *workspaces READ workspacesModel CONSTANT)
    Q_PROPERTY(QString tenantName READ tenantName NOTIFY tenantNameChanged)
    Q_PROPERTY(QString role READ role NOTIFY roleChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planNameChanged)
    Q_PROPERTY(QString userID READ userID NOTIFY userIDChanged)

    // Project selection.
    Q_PROPERTY(KeyedListModel *recentProjects READ recentProjectsModel CONSTANT)
    Q_PROPERTY(QString projectSelectionNotice READ projectSelectionNotice NOTIFY projectSelectionNoticeChanged)
    Q_PROPERTY(bool projectOpening READ projectOpening NOTIFY projectOpeningChanged)

    // Events, their projection, presence and live usage.
    Q_PROPERTY(KeyedListModel *events READ eventsModel CONSTANT)
    Q_PROPERTY(KeyedListModel *approvals READ approvalsModel CONSTANT)
    Q_PROPERTY(KeyedListModel *inputRequests READ inputRequestsModel CONSTANT)
    Q_PROPERTY(KeyedListModel *positions READ positionsModel CONSTANT)
    Q_PROPERTY(KeyedListModel *responses READ responsesModel CONSTANT)
    Q_PROPERTY(TurnSummary turn READ turn NOTIFY turnChanged)
    Q_PROPERTY(QVariant teamRevision READ teamRevisionValue NOTIFY teamRevisionChanged)
    Q_PROPERTY(NativePresence presence READ shownPresence NOTIFY shownPresenceChanged)
    Q_PROPERTY(KeyedListModel *specialists READ specialistsModel CONSTANT)

    // Persisted usage.
    Q_PROPERTY(
        bool persistedSessionUsagePending READ persistedSessionUsagePending NOTIFY persistedSessionUsagePendingChanged)

    // Headless export.
    Q_PROPERTY(qint64 headlessFrameCount READ headlessFrameCount NOTIFY headlessFrameCountChanged)
    Q_PROPERTY(bool hasRenderedActivity READ hasRenderedActivity NOTIFY renderedActivityChanged)
    Q_PROPERTY(bool hasCapturedPDF READ hasCapturedPDF NOTIFY capturedPDFChanged)
    Q_PROPERTY(bool hasCapturedBrowser READ hasCapturedBrowser NOTIFY capturedBrowserChanged)

    // The turn, run controls and the session.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(RunningToolsModel *activeTools READ activeToolsModel CONSTANT)
    Q_PROPERTY(QString selectedSkipID READ selectedSkipID WRITE setSelectedSkipID NOTIFY selectedSkipIDChanged)
    Q_PROPERTY(bool controlInFlight READ controlInFlight NOTIFY controlInFlightChanged)
    Q_PROPERTY(QString browserHolder READ browserHolder NOTIFY browserHolderChanged)
    Q_PROPERTY(bool browserSessionPresent READ browserSessionPresent NOTIFY browserSessionPresentChanged)
    Q_PROPERTY(bool operatorPaused READ operatorPaused NOTIFY operatorPausedChanged)
    Q_PROPERTY(bool closingSession READ closingSession NOTIFY closingSessionChanged)
    Q_PROPERTY(QVariant activeSessionID READ activeSessionIDValue NOTIFY activeSessionIDChanged)
    Q_PROPERTY(QVariant cleanupFailure READ cleanupFailureValue NOTIFY cleanupFailureChanged)
    Q_PROPERTY(QString sessionID READ sessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Why this window cannot show web pages (its browser engine cannot start); empty when it can.
    Q_PROPERTY(QString webPagesUnavailable READ webPagesUnavailable CONSTANT)

    // View selections and the working document.
    Q_PROPERTY(bool selectedProfile READ selectedProfile WRITE setSelectedProfile NOTIFY selectedProfileChanged)
    Q_PROPERTY(QString selectedDocumentTab READ selectedDocumentTab WRITE setSelectedDocumentTab NOTIFY
                   selectedDocumentTabChanged)
    Q_PROPERTY(
        QString expandedInspector READ expandedInspector WRITE setExpandedInspector NOTIFY expandedInspectorChanged)
    Q_PROPERTY(QString document READ document NOTIFY documentChanged)
    Q_PROPERTY(QVariant documentURL READ documentURLValue NOTIFY documentURLChanged)

    // Working-tree changes.
    Q_PROPERTY(bool changesLoading READ changesLoading NOTIFY changesLoadingChanged)
    Q_PROPERTY(KeyedListModel *changeFiles READ changeFilesModel CONSTANT)
    Q_PROPERTY(bool changesTruncated READ changesTruncated NOTIFY changesTruncatedChanged)
    Q_PROPERTY(QVariant selectedChangePath READ selectedChangePathValue NOTIFY selectedChangePathChanged)
    Q_PROPERTY(QString selectedChangeDiff READ selectedChangeDiff NOTIFY selectedChangeDiffChanged)
    Q_PROPERTY(QVariant selectedChangeAST READ selectedChangeASTValue NOTIFY selectedChangeASTChanged)
    Q_PROPERTY(QString changesError READ changesError NOTIFY changesErrorChanged)

    // Derived values.
    Q_PROPERTY(QString displayProfile READ displayProfile NOTIFY displayProfileChanged)
    Q_PROPERTY(bool cloudConnected READ cloudConnected NOTIFY cloudConnectedChanged)
    Q_PROPERTY(bool controlsConnected READ controlsConnected NOTIFY controlsConnectedChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY canRunChanged)
    Q_PROPERTY(QStringList activeSpecialists READ activeSpecialists NOTIFY activeSpecialistsChanged)
    Q_PROPERTY(QString sessionTokenLabel READ sessionTokenLabel NOTIFY sessionTokenLabelChanged)
    Q_PROPERTY(QVariant skipTarget READ skipTargetValue NOTIFY skipTargetChanged)
    Q_PROPERTY(bool hasOwnedCleanup READ hasOwnedCleanup NOTIFY hasOwnedCleanupChanged)
    Q_PROPERTY(QString workspaceLedgerLabel READ workspaceLedgerLabel NOTIFY ledgerLabelsChanged)
    Q_PROPERTY(QString sessionLedgerLabel READ sessionLedgerLabel NOTIFY ledgerLabelsChanged)
    Q_PROPERTY(QString persistedCostLabel READ persistedCostLabel NOTIFY ledgerLabelsChanged)
    Q_PROPERTY(QVariant unattributedLedgerLabel READ unattributedLedgerLabelValue NOTIFY ledgerLabelsChanged)
    Q_PROPERTY(QVariant pendingAttributionLabel READ pendingAttributionLabelValue NOTIFY ledgerLabelsChanged)

public:
    using ToolTarget = ::ToolTarget;
    using ProjectAnswer = ::ProjectAnswer;
    using ProjectCallTombstone = ::ProjectCallTombstone;

    using Dependencies = HubModelDependencies;

    // Creates the documents model, the realtime client and the sign-in, draws the executor and
    // session ids and notes the time. Loads nothing and starts nothing.
    explicit HubModel(Dependencies dependencies, QObject *parent = nullptr);
    // Releases what the model holds; cancels no task and closes no connection.
    ~HubModel() override;

    // Before any time a refresh can be due.
    static QDateTime distantPast();

    // Stored values.
    const std::optional<HubLayout> &layout() const { return m_layout; }
    const std::optional<HubConfiguration> &configuration() const { return m_configuration; }
    const std::shared_ptr<WorkspaceLog> &log() const { return m_log; }
    NativeDocuments *documents() { return &m_documents; }
    const QString &webPagesUnavailable() const { return m_webPagesUnavailable; }
    const QList<NativeLive::Workspace> &workspaces() const { return m_account.workspaces; }
    const QString &tenantName() const { return m_account.tenantName; }
    const QString &role() const { return m_account.role; }
    const QString &planName() const { return m_account.planName; }
    const QString &userID() const { return m_account.userID; }
    const std::optional<QString> &token() const { return m_token; }
    const std::optional<QString> &identityToken() const { return m_identityToken; }
    const QList<NativeRecentProject> &recentProjects() const { return m_projects.recent; }
    const QString &projectSelectionNotice() const { return m_projects.notice; }
    bool projectOpening() const { return m_projects.opening; }
    const QList<WorkspaceEvent> &events() const { return m_merged.events; }
    const EventProjection &eventProjection() const { return m_merged.projection; }
    qint64 pendingInputGeneration() const { return m_pending.generation; }
    // How many of the platform's pending lists the projection has taken: a gate answered here is
    // listed as the platform recorded it by the first list that comes after the answer.
    quint64 pendingListsApplied() const { return m_pending.listsApplied; }
    const std::optional<QString> &teamRevision() const { return m_merged.teamRevision; }
    const UsageByAgent &usageByAgent() const { return m_merged.usageByAgent; }
    const NativePresence &presence() const { return m_merged.presence; }
    const std::optional<NativeLedgerUsage> &persistedWorkspaceUsage() const { return m_ledger.workspaceUsage; }
    const std::optional<NativeLedgerUsage> &persistedSessionUsage() const { return m_ledger.sessionUsage; }
    bool persistedSessionUsagePending() const { return m_ledger.sessionUsagePending; }
    qint64 ledgerGeneration() const { return m_ledger.generation; }
    const QDateTime &nextLedgerRefresh() const { return m_ledger.nextRefresh; }
    const Job &ledgerTask() const { return m_ledger.task; }
    const QString &message() const { return m_status.message; }
    // How many outcomes of the user's presses the status line has said (`outcomeSaid`).
    quint64 outcomesSaid() const { return m_status.outcomes; }
    const QString &prompt() const { return m_prompt; }
    const ToolTargets &activeTools() const { return m_activeTools.calls(); }
    const QString &selectedSkipID() const { return m_controls.selectedSkipID; }
    bool controlInFlight() const { return m_controls.controlInFlight; }
    const QSet<QString> &answeredApprovalIDs() const { return m_controls.answeredApprovalIDs; }
    // The input requests of the session answered here (announced with the projection they leave).
    const QSet<QString> &answeredRequestIDs() const { return m_pending.answeredRequestIDs; }
    const QString &browserHolder() const { return m_controls.browserHolder; }
    bool browserSessionPresent() const { return m_controls.browserSessionPresent; }
    bool operatorPaused() const { return m_controls.operatorPaused; }
    bool closingSession() const { return m_close.closing; }
    const std::optional<QString> &activeSessionID() const { return m_close.activeSessionID; }
    const std::optional<QString> &cleanupFailure() const { return m_close.cleanupFailure; }
    const QString &sessionID() const { return m_sessionID; }
    bool running() const { return m_running; }
    bool selectedProfile() const { return m_view.selectedProfile; }
    const QString &selectedDocumentTab() const { return m_view.selectedDocumentTab; }
    const QString &expandedInspector() const { return m_view.expandedInspector; }
    const QString &document() const { return m_view.document; }
    const QUrl &documentURL() const { return m_view.documentURL; }
    bool changesLoading() const { return m_changes.loading; }
    bool changesShuttingDown() const { return m_changes.shuttingDown; }
    qint64 changesGeneration() const { return m_changes.generation; }
    const Job &changesReadTask() const { return m_changes.readTask; }
    const QList<NativeChangeFile> &changeFiles() const { return m_changes.files; }
    bool changesTruncated() const { return m_changes.truncated; }
    const std::optional<QString> &selectedChangePath() const { return m_changes.selectedPath; }
    const QString &selectedChangeDiff() const { return m_changes.selectedDiff; }
    const std::optional<NativeASTResult> &selectedChangeAST() const { return m_changes.selectedAST; }
    const QString &changesError() const { return m_changes.error; }

    // What QML reads of the values above beyond the lists (HubModelWindowFace): the actions, and
    // absent values as invalid variants.
    HubActions *actions() const { return m_actions; }
    QVariant teamRevisionValue() const;
    QVariant activeSessionIDValue() const;
    QVariant cleanupFailureValue() const;
    QVariant documentURLValue() const;
    QVariant selectedChangePathValue() const;
    QVariant selectedChangeASTValue() const;
    QVariant skipTargetValue() const;
    QVariant unattributedLedgerLabelValue() const;
    QVariant pendingAttributionLabelValue() const;

    void setLayout(std::optional<HubLayout> layout);
    void setConfiguration(std::optional<HubConfiguration> configuration);
    void setLog(std::shared_ptr<WorkspaceLog> log);
    void setWorkspaces(QList<NativeLive::Workspace> workspaces);
    void setTenantName(QString tenantName);
    void setRole(QString role);
    void setPlanName(QString planName);
    void setUserID(QString userID);
    void setToken(std::optional<QString> token);
    void setIdentityToken(std::optional<QString> identityToken);
    void setRecentProjects(QList<NativeRecentProject> recentProjects);
    void setProjectSelectionNotice(QString notice);
    void setProjectOpening(bool opening);
    void setEvents(QList<WorkspaceEvent> events);
    void setEventProjection(EventProjection projection);
    void setTeamRevision(std::optional<QString> revision);
    void setUsageByAgent(UsageByAgent usage);
    void setPresence(NativePresence presence);
    void setPersistedWorkspaceUsage(std::optional<NativeLedgerUsage> usage);
    void setPersistedSessionUsage(std::optional<NativeLedgerUsage> usage);
    void setPersistedSessionUsagePending(bool pending);
    void setNextLedgerRefresh(QDateTime time);
    void setLedgerTask(Job task);
    void setHeadlessFrameCount(qint64 count);
    void setHeadlessTurnProgress(TurnProgress progress);
    void setRenderedActivity(QImage image);
    void setCapturedPDF(QImage image);
    void setCapturedBrowser(QImage image);
    void setMessage(QString message);
    // Says that a press did nothing (a control already on its way, a gate no longer open, a row that
    // had just come under the pointer), and tells it; counted among the refusals.
    void sayRefusal(QString sentence);
    void setPrompt(QString prompt);
    void setActiveTools(ToolTargets tools);
    void setSelectedSkipID(QString id);
    void setControlInFlight(bool inFlight);
    void setAnsweredApprovalIDs(QSet<QString> ids);
    void setBrowserHolder(QString holder);
    void setBrowserSessionPresent(bool present);
    void setOperatorPaused(bool paused);
    void setClosingSession(bool closing);
    void setActiveSessionID(std::optional<QString> id);
    void setCleanupFailure(std::optional<QString> failure);
    void setSessionID(QString id);
    void setRunning(bool running);
    void setSelectedProfile(bool selected);
    void setSelectedDocumentTab(QString tab);
    void setExpandedInspector(QString section);
    void setDocument(QString document);
    void setDocumentURL(QUrl url);
    void setChangesLoading(bool loading);
    void setChangesShuttingDown(bool shuttingDown);
    void setChangesReadTask(Job task);
    void setChangeFiles(QList<NativeChangeFile> files);
    void setChangesTruncated(bool truncated);
    void setSelectedChangePath(std::optional<QString> path);
    void setSelectedChangeDiff(QString diff);
    void setSelectedChangeAST(std::optional<NativeASTResult> ast);
    void setChangesError(QString error);

    // Generation counters grow by exactly 1; work that noted an older value drops its result.
    void advancePendingInputGeneration();
    void advanceLedgerGeneration();
    void advanceChangesGeneration();

    // Derived values.
    QString displayProfile() const;
    bool cloudConnected() const;
    bool controlsConnected() const;
    bool canRun() const;
    QStringList activeSpecialists() const;
    QString usageLabel(const QString &agent) const;
    QString sessionTokenLabel() const;
    // The realtime client's counters; they change with every message, so reading this observes nothing.
    QString headlessTransportDiagnostic() const;
    std::optional<ToolTarget> skipTarget() const;
    bool hasOwnedCleanup() const;

    // Change announcements: kept while a NotificationHold lives, made once when the last one ends.
    using ChangeSignal = void (HubModel::*)();
    using NotificationHold = ::NotificationHold;
    // What the realtime subscription opens around each batch of frames taken back to back: the
    // window hears of the batch's changes once, at its end, and the journal records of its new
    // frames are handed to the frame journal then, to be written together, so that a burst costs
    // neither a redraw nor a journal write per frame.
    RealtimeSubscription::BatchScope frameBatches();
    // The journal records of merged frames on their way to the journal. Frame intake never waits
    // for them, except before what a frame asks for (pending inputs, a project call), which runs
    // only once the frame and those before it are in the journal.
    const FrameJournal &frameJournal() const { return m_frameJournal; }
    // Waits until the merged frames' records are written, or the journal cannot take them now
    // (they are written later).
    QCoro::Task<void> journalSettled(CancelToken cancel = {});
    // Emits `signal` now, as a run of its own, or keeps it while a hold lives. The setters announce
    // through it.
    void announce(ChangeSignal signal);
    // True while the kept announcements are being made; heldChangesAnnounced follows their end, so
    // a follower of many signals can follow a run of them once.
    bool announcingHeldChanges() const { return m_holds.announcing; }

    // The one door through which journal and realtime events enter the model. Takes an event of this
    // application, workspace and session that was not merged before and feeds it, in order, to
    // presence, the running flag, the team revision, live usage, the remembered ids, the projection,
    // the pending-input generation and the kept events; returns whether it was taken. A refused
    // event leaves nothing behind. `payloadObject`, when given, is the JSON object the payload's
    // texts were made from (a live frame's), read instead of parsing its texts again.
    bool mergeEvent(const WorkspaceEvent &event, const Json *payloadObject = nullptr);

    // Reloads the recent-project list of this application, user and workspace, first recording the
    // configured project as the latest when `recordCurrent`. Signed out or in capture mode the list
    // is empty; when the history cannot be used it is empty with a notice. Never throws.
    void refreshRecentProjects(bool recordCurrent);

    // Empties the working-tree changes view; a read still running drops its result.
    void clearChanges();

    // Start-up and the poll loop: loads the layout and the configuration, renews the stored sign-in
    // and hydrates it, then every half second merges the journal's new events, mirrors a stop another
    // client wrote for the running turn, refreshes the pending inputs of an active session and lets
    // the usage ledger refresh itself, until `cancel` fires. Reports in `message`; never throws.
    QCoro::Task<void> start(CancelToken cancel = {});

    // Identity. Hydration asks the platform who the user is and which workspaces the account may
    // enter, picks the one `token` is signed for (repairing a token signed for none when
    // `allowRefresh`), and sets up the configuration, journal and project tools of that workspace,
    // all of them or none. Throws HubError sentences and the errors of what it calls.
    QCoro::Task<void> hydrateIdentity(QString token, bool allowRefresh, std::optional<QString> expectedTenant,
                                      CancelToken cancel = {});
    // Renews the tokens once the identity token has 120 s or less to live; a renewed token signed for
    // another workspace is refused and the old ones are kept.
    QCoro::Task<void> refreshIdentityIfNeeded(CancelToken cancel = {});
    // A fresh identity token for a platform call.
    QCoro::Task<QString> currentVerifiedToken(CancelToken cancel = {});
    // Binds the workspace tools to `configuration` and `session`, with the token source of that
    // session and workspace.
    void configureDocuments(HubConfiguration configuration, QString session);
    // The identity token for the workspace tools of `session` in workspace `tenant`, fresh; refused
    // ("The workspace tool session changed.") once the model is gone or has moved to another session
    // or workspace. Holds the model weakly.
    TokenSource workspaceTokenSource(QString session, QString tenant);

    // Interactive sign-in through the hosted pages, then hydration. A sign-in started while one runs
    // does nothing. Reports in `message`; never throws.
    QCoro::Task<void> signIn();
    // Switches to another workspace of the account's memberships. Reports in `message`; never throws.
    QCoro::Task<void> selectWorkspace(NativeLive::Workspace workspace);

    // Profile navigation: enters the workspace with the configured project (recording it as the
    // latest), and leaves it once the session is closed.
    void selectExistingProfile();
    QCoro::Task<void> returnToProfiles();

    // Starts one turn from `prompt`: closes the session the model still holds, prepares the project
    // tools, derives the project's session id, resets the turn state and starts the live turn (the
    // realtime subscription first, then the start request). Reports in `message`; never throws. A
    // second call while one runs does nothing.
    QCoro::Task<void> execute();
    // One realtime session frame of the current session, handled completely: running tool calls,
    // the merged event and its journal record, pending inputs, the project-call hand-off, the turn's
    // end, the live browser and transport errors. A frame that arrives while the session closes
    // asks for no pending inputs and runs no project call, and the close does not wait for it.
    // While the journal cannot take more (the frame journal), the frame waits before it is taken.
    // Throws the size sentence of a frame too large for the journal, and the pending-input
    // refresh's and the project-call handling's errors.
    // A "transport_error" frame of the connection's own ("Reconnecting: …") is shown as it stands; one
    // the platform sent is shown as the platform's text, marked so and cut to a line.
    enum class FrameOrigin { platform, connection };
    QCoro::Task<void> receiveFrame(Json frame, CancelToken cancel = {}, FrameOrigin origin = FrameOrigin::platform);
    // Where a frame that `subscription` hands over now comes from: in the wait after a failure it
    // is the subscription's own notice, else the platform's frame.
    static FrameOrigin originOf(const RealtimeSubscription &subscription);
    // The realtime connection streams again after a failure: its reconnection notice, while the
    // status line still shows it, gives way to what the line said before it.
    void realtimeRestored();

    // Run controls. Each reports in `message` and never throws. `interrupt` records the operator's
    // stop in the journal and closes the session; `skipActiveStep` skips the chosen (or only) running
    // tool call; `sendControl` sends one control, one at a time, and applies what the platform
    // accepted; `answerApproval` answers the approval card the user saw, unless it is stale.
    QCoro::Task<void> interrupt();
    QCoro::Task<void> skipActiveStep();
    QCoro::Task<void> sendControl(NativeControls::Command command);
    QCoro::Task<void> answerApproval(EventProjection::Approval approval, QString decision);

    // The workspace tools, from the window. Each reports in `message` and never throws.
    // `replyElicitation` answers an agent's input request ("accept" or "decline", with the text of
    // every field) unless it is no longer shown; the other two bind the tools to the signed-in live
    // session, then ask for the live browser, or open the build shell at 100 by 30.
    QCoro::Task<void> replyElicitation(EventProjection::Elicitation request, QString action,
                                       QMap<QString, QString> content);
    QCoro::Task<void> openWorkspaceBrowser();
    QCoro::Task<void> openWorkspaceShell();

    // Turn starts, pending-input refreshes and frame handlers in progress; session close waits for 0.
    qint64 activeInvocations() const { return m_close.activeInvocations; }
    // A turn start is on its way.
    bool requestInFlight() const { return m_requestInFlight; }

    // Ends the session the model owns: local work stops at once; a started session is stopped on
    // the platform by one clean-up task that later callers join. Throws the failed step's error (also
    // recorded in `cleanupFailure` and `message`), and then the session is still owned.
    QCoro::Task<void> closeSession();
    // Replaces the approvals, input requests and browser state with the platform's, unless the answer
    // is stale by the time it arrives. Throws HubError sentences and the GraphQL client's.
    QCoro::Task<void> refreshPendingInputs();

    // The usage ledger. A refresh starts unless one runs, the session closes, nobody is signed in to
    // a workspace, or (unless forced) the changes reader shuts down or 15 s have not passed since the
    // last one started.
    Q_INVOKABLE void beginLedgerRefresh(bool force);
    // Forgets both summaries and drops the answer of a refresh in flight; the next refresh is due.
    void clearPersistedLedger();
    // Cancels the refresh in flight and waits for its end; the summaries stay.
    QCoro::Task<void> stopLedgerRefresh();
    QString workspaceLedgerLabel() const;
    QString sessionLedgerLabel() const;
    QString persistedCostLabel() const;
    std::optional<QString> unattributedLedgerLabel() const;
    std::optional<QString> pendingAttributionLabel() const;
    // The session's persisted row of `agentID`, or its unattributed row without an id.
    std::optional<NativeAgentLedgerUsage> persistedAgentUsage(const std::optional<QString> &agentID) const;
    QString persistedAgentHelp(const QString &agentID) const;
    Json ledgerCaptureEvidence() const;

    // Project calls (HubModelProjectCalls.cpp). Handles one "project_call" frame as delivered, with
    // the event payload made of it and the configuration captured when its handling began: admits
    // it, runs it at most once per session on the project tools and delivers its answer. Throws the
    // history and answer-budget sentences; every other outcome is silent or in `message`.
    // `cancel` is the delivering connection's: it stops the tools' long work and further sends.
    QCoro::Task<void> handleProjectCall(Json frame, Json payload, HubConfiguration configuration,
                                        CancelToken cancel = {});
    // The project tools of the selected project, and the executor id calls are addressed to.
    const std::shared_ptr<NativeProjectHands> &hands() const { return m_projectCalls.hands; }
    void setHands(std::shared_ptr<NativeProjectHands> hands) { m_projectCalls.hands = std::move(hands); }
    const QString &handsID() const { return m_projectCalls.handsID; }
    const QHash<QString, ProjectAnswer> &projectAnswers() const { return m_projectCalls.answers; }
    const QHash<QString, ProjectCallTombstone> &projectCallTombstones() const { return m_projectCalls.tombstones; }
    const QSet<QString> &projectCallsInFlight() const { return m_projectCalls.inFlight; }

    // Working-tree changes (HubModelChanges.cpp). Reads the project's changes through the companion,
    // selecting `path`, and shows them unless the view was cleared or the project changed meanwhile.
    // Nothing while the session closes or without a configuration. Asked while a read runs, the
    // request is kept (the latest one) and runs after it; the caller returns when it has. Never throws.
    QCoro::Task<void> refreshChanges(std::optional<QString> path);

    // Project selection (HubModelProjects.cpp). Each closes the session first and switches the
    // tools, the session's events and the recent-project history together; failures end in
    // `message`, guards refuse silently. Never throw.
    QCoro::Task<void> chooseProject();
    QCoro::Task<void> selectRecentProject(NativeRecentProject project);
    QCoro::Task<void> openRepository(QString address, QString ref);
    qint64 projectSelectionGeneration() const { return m_projects.generation; }

    // Opens a chosen PDF, text or source file as the working document and journals it
    // (HubModelDocument.cpp). Failures end in `message`. Never throws.
    QCoro::Task<void> openDocument();

Q_SIGNALS:
    void layoutChanged();
    void configurationChanged();
    void logChanged();
    void workspacesChanged();
    void tenantNameChanged();
    void roleChanged();
    void planNameChanged();
    void userIDChanged();
    void tokenChanged();
    void identityTokenChanged();
    void recentProjectsChanged();
    void projectSelectionNoticeChanged();
    void projectOpeningChanged();
    void eventsChanged();
    void eventProjectionChanged();
    void pendingInputGenerationChanged();
    void teamRevisionChanged();
    void usageByAgentChanged();
    void presenceChanged();
    void persistedWorkspaceUsageChanged();
    void persistedSessionUsageChanged();
    void persistedSessionUsagePendingChanged();
    void ledgerGenerationChanged();
    void nextLedgerRefreshChanged();
    void ledgerTaskChanged();
    void headlessFrameCountChanged();
    void headlessTurnProgressChanged();
    void renderedActivityChanged();
    void capturedPDFChanged();
    void capturedBrowserChanged();
    void messageChanged();
    // The status line said the outcome of a press of the user's: news as an operation ended, its
    // failure or a refusal; also when its sentence is the one the line showed already.
    void outcomeSaid();
    void promptChanged();
    void activeToolsChanged();
    void selectedSkipIDChanged();
    void controlInFlightChanged();
    void answeredApprovalIDsChanged();
    void browserHolderChanged();
    void browserSessionPresentChanged();
    void operatorPausedChanged();
    void closingSessionChanged();
    void activeSessionIDChanged();
    void cleanupFailureChanged();
    void sessionIDChanged();
    void runningChanged();
    void selectedProfileChanged();
    void selectedDocumentTabChanged();
    void expandedInspectorChanged();
    void documentChanged();
    void documentURLChanged();
    void changesLoadingChanged();
    void changesShuttingDownChanged();
    void changesGenerationChanged();
    void changesReadTaskChanged();
    void changeFilesChanged();
    void changesTruncatedChanged();
    void selectedChangePathChanged();
    void selectedChangeDiffChanged();
    void selectedChangeASTChanged();
    void changesErrorChanged();

    void displayProfileChanged();
    void cloudConnectedChanged();
    void controlsConnectedChanged();
    void canRunChanged();
    void activeSpecialistsChanged();
    void sessionTokenLabelChanged();
    void skipTargetChanged();
    void hasOwnedCleanupChanged();
    void ledgerLabelsChanged();
    // The turn summary of the projection changed (not announced for an event that leaves it as it was).
    void turnChanged();
    void shownPresenceChanged();
    // The count of turn starts, pending-input refreshes and frame handlers in progress changed.
    void activeInvocationsChanged();
    // The announcements kept by notification holds have all been made.
    void heldChangesAnnounced();
    // The frame journal wrote records, or what it can write changed.
    void frameJournalChanged();

private:
    // The model as the workspace tools' courses see it.
    class WorkspaceSession;

    using HoldsLifted = ::HoldsLifted;
    friend class ::NotificationHold;
    friend class ::HoldsLifted;
    bool holdingNotifications() const { return m_holds.holds > 0 && m_holds.lifts == 0; }
    // A batch of frames as the model takes it (frameBatches).
    class FrameBatch;
    // While the frame journal cannot take more (the journal cannot be written, or too much waits
    // for it), the live turn waits in the connection; a session that starts closing ends the wait.
    QCoro::Task<void> waitForFrameJournal(CancelToken cancel);
    // Says in the status line what the frame journal cannot do, and that it can again.
    void followFrameJournal();
    // Makes the kept announcements, the journal strip's rows first.
    void announceHeldChanges();
    // A "transport_error" frame's text in the status line, as its origin says.
    void showTransportError(const QString &text, FrameOrigin origin);
    // Puts `sentence` in the status line without counting it as said (a connection notice, and the
    // line that comes back after one).
    void showUncounted(QString sentence);
    // How many sentences the status line has said; without the refusals of a press when
    // `refusals` is false.
    quint64 saidCount(bool refusals = true) const;
    // Says `sentence` unless another was said since the count (`saidCount(refusals)`) stood at
    // `since`; under a connection notice, it becomes the line the notice gives way to. It is an
    // outcome (`outcomeSaid`). A control on its way says its news over refusals said meanwhile,
    // the refusal of a second press of its own among them: its news follows them.
    void sayUnlessSaidSince(quint64 since, QString sentence, bool refusals = true);
    // Says the outcome of a press of the user's, and tells it (`outcomeSaid`).
    void sayOutcome(QString sentence);

    // Brings the journal strip's rows up to the kept events.
    void syncEventRows();

    // Each derived value announces whenever one of its inputs does. The private tasks that
    // hasOwnedCleanup reads (project opening, clean-up) announce it where they are set.
    void announceDerivedValues();
    // Keeps the lists and the turn summary QML reads in step with the values they show.
    void followListValues();
    void syncProjectionViews();
    void syncSpecialists();

    // Identity.
    QCoro::Task<void> repairWorkspace(HubConfiguration configuration, QList<NativeLive::Workspace> workspaces,
                                      std::optional<QString> expectedTenant, QString token, CancelToken cancel);
    // The model's clock as milliseconds since 1970: what project-call deadlines are compared with (a
    // deadline equal to it has passed).
    double nowMs() const { return double(m_clock.now().toMSecsSinceEpoch()); }
    // Forgets the project calls of the previous executor id and draws a new one.
    void renewHandsID();
    // What the window shows of a turn: presence, answered approvals, the projection (gates, positions,
    // reasoning), running tools and the selected skip; cleared when a turn starts. A new session (a
    // project or workspace switch) clears with them its events, their merge memory and its usage.
    enum class ViewReset { turn, session };
    void resetSessionView(ViewReset scope);

    // Start-up.
    QCoro::Task<void> pollPass(CancelToken cancel);
    // The session this model owns is marked as live in the journal's folder for as long as it owns
    // it (LiveSessionMark), so that other processes of the journal, and this window after a
    // restart, can tell a turn that runs from one that was stopped or left behind. A turn's start
    // takes the mark first (takeLiveSessionMark); the mark goes when `activeSessionID` no longer
    // names its session.
    void followLiveSessionMark();
    // `session`'s mark, taken by attempts that never wait, spaced while another process holds it
    // exclusively (the status line says so); throws a sentence when it has not been had within the
    // limit. An empty mark when its file cannot be used (the turn then runs unmarked) or when the
    // turn `turn` was stopped meanwhile.
    QCoro::Task<LiveSessionMark> takeLiveSessionMark(QString session, qint64 turn);
    // A turn the journal shows running that no process owns any more (this one stopped it before a
    // restart, or the process that ran it is gone) is not running.
    void dropTurnNoProcessRuns();
    // Awaits `work` and writes its failure to the status line. True when it succeeded and the model
    // is still there.
    QCoro::Task<bool> reportingFailure(QCoro::Task<void> work);

    // The usage ledger.
    QCoro::Task<void> refreshPersistedLedger(CancelToken cancel);

    // A turn.
    // "start" opens the realtime subscription and then asks the platform to start the turn;
    // "interrupt" closes the session.
    QCoro::Task<void> invoke(QString action);
    // The frame callback of a turn's subscription: frames of another session than `session` are
    // dropped; one that arrives while the session closes is only recorded (`receiveFrame`).
    static QCoro::Task<void> deliverFrame(QPointer<HubModel> model, QString session, Json frame, CancelToken cancel);
    // Session close. `closeSession()` also stops a turn whose start is being prepared (it moves
    // `m_generation`); a turn's start closes the previous session with `closePreviousSession()`,
    // the same close without that step.
    QCoro::Task<void> closePreviousSession();
    QCoro::Task<void> cleanUpSession();
    void setCleanupTask(Job task);
    void changeActiveInvocations(int delta);

    // One delivery of the cached answer of `key`, with up to four sends.
    QCoro::Task<void> deliverProjectAnswer(QString key, projectcalls::Call call, QByteArray digest,
                                           HubConfiguration configuration, CancelToken cancel);
    // One companion read and its guarded application.
    QCoro::Task<void> readChanges(std::optional<QString> path);
    // Switches to the folder at `path`; true when it did.
    QCoro::Task<bool> selectProjectDirectory(QString path, bool fromRepository, std::optional<QString> recentPath);
    void setProjectOpenTask(Job task);

    std::optional<HubLayout> m_layout;
    std::optional<HubConfiguration> m_configuration;
    std::shared_ptr<WorkspaceLog> m_log;
    NativeDocuments m_documents;
    SignedInAccount m_account;
    ProjectChoice m_projects;
    RunningTools m_activeTools;
    NativeLive m_live;
    ProjectCallBook m_projectCalls;
    MergedEvents m_merged;
    PendingInputs m_pending;
    UsageLedger m_ledger;
    StatusReports m_status;
    QString m_prompt;
    std::optional<QString> m_token;
    std::optional<QString> m_identityToken;
    TurnControls m_controls;
    SessionClose m_close;
    QString m_sessionID;
    bool m_running = false;
    ViewSelections m_view;
    WorkingTreeChanges m_changes;
    // Moves with every turn's start, stop and session close: a turn's start that finds it moved
    // during its preparation goes no further.
    qint64 m_generation = 0;
    bool m_requestInFlight = false;
    QDateTime m_connectedAt;
    CognitoLogin m_login;
    HubClock m_clock;
    std::shared_ptr<OpenPanels> m_panels;
    const QString m_webPagesUnavailable;

    HubActions *m_actions = nullptr; // a child: goes with the model
    struct MarkedSession
    {
        QString session;
        LiveSessionMark mark;
    } m_liveSessionMark;
    NotificationHolds m_holds;
    int m_frameBatches = 0;
    FrameJournal m_frameJournal;
    // Where a frame of megabytes is made text and freed, away from the window (made with the first).
    std::shared_ptr<SerialExecutor> m_largeFrames;
};
