/*
 * Builds the model from its dependencies and wires its signals; each derived property is worked
 * out on every read by handing stored state to a hubstatus function. The constructor draws the
 * ids, marks both refreshes as due, and connects the derived change signals to their inputs, the
 * list followers, the frame journal and the realtime subscription. clearChanges moves the changes
 * generation before it empties the view.
 */
#include "session/HubModel.h"

#include "cloud/HubNetwork.h"
#include "session/HubActions.h"
#include "session/HubModelIdentity.h"

#include <QUuid>

#include <initializer_list>

HubModel::HubModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_live(std::move(dependencies.realtime)),
      m_sessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_login(std::move(dependencies.keyring), std::move(dependencies.webSessions), HubNetwork::shared().session()),
      m_clock(dependencies.clock.completed()), m_panels(std::move(dependencies.panels)),
      m_webPagesUnavailable(std::move(dependencies.webPagesUnavailable)), m_actions(new HubActions(this))
{
    // Each model draws its own executor id, so project calls are addressed to this instance.
    m_projectCalls.handsID = hubidentity::newHandsID();
    // With the year-1 time, the first refresh check finds a refresh due at once.
    m_pending.nextRefresh = distantPast();
    m_ledger.nextRefresh = distantPast();
    m_connectedAt = m_clock.now();
    // A derived value stores nothing, so these connections are how QML learns it may have changed.
    announceDerivedValues();
    followListValues();
    connect(&m_frameJournal, &FrameJournal::changed, this, &HubModel::followFrameJournal);
    RealtimeSubscription *subscription = &m_live.subscription();
    // The pointer is captured so the lambda need not go back through m_live. Only a state change
    // that lands on Streaming calls realtimeRestored; every other state is ignored.
    connect(subscription, &RealtimeSubscription::stateChanged, this, [this, subscription] {
        if (subscription->state() == RealtimeSubscription::Streaming)
            realtimeRestored();
    });
    // Each change of the active session id lets the mark follow it, so a mark whose session is no
    // longer named goes.
    connect(this, &HubModel::activeSessionIDChanged, this, &HubModel::followLiveSessionMark);
}

HubModel::~HubModel() = default;

QDateTime HubModel::distantPast()
{
    // Year 1 at midnight UTC comes before any clock time it is compared with.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

void HubModel::announceDerivedValues()
{
    using Signal = void (HubModel::*)();
    // Each input signal is connected signal to signal, so its emission re-emits the derived one.
    // For example, canRun lists six inputs, so a promptChanged alone emits canRunChanged.
    const auto follow = [this](Signal derived, std::initializer_list<Signal> inputs) {
        for (const Signal input : inputs)
            connect(this, input, this, derived);
    };
    follow(&HubModel::displayProfileChanged, {&HubModel::configurationChanged});
    follow(&HubModel::controlsConnectedChanged, {&HubModel::identityTokenChanged, &HubModel::configurationChanged});
    follow(&HubModel::cloudConnectedChanged, {&HubModel::identityTokenChanged, &HubModel::configurationChanged});
    follow(&HubModel::canRunChanged,
           {&HubModel::tokenChanged, &HubModel::identityTokenChanged, &HubModel::configurationChanged,
            &HubModel::runningChanged, &HubModel::closingSessionChanged, &HubModel::promptChanged});
    follow(&HubModel::activeSpecialistsChanged, {&HubModel::runningChanged, &HubModel::presenceChanged});
    follow(&HubModel::sessionTokenLabelChanged, {&HubModel::usageByAgentChanged});
    follow(&HubModel::skipTargetChanged, {&HubModel::activeToolsChanged, &HubModel::selectedSkipIDChanged});
    follow(&HubModel::hasOwnedCleanupChanged,
           {&HubModel::activeSessionIDChanged, &HubModel::projectOpeningChanged, &HubModel::changesReadTaskChanged,
            &HubModel::changesLoadingChanged, &HubModel::ledgerTaskChanged, &HubModel::closingSessionChanged});
    follow(&HubModel::ledgerLabelsChanged,
           {&HubModel::identityTokenChanged, &HubModel::configurationChanged, &HubModel::persistedWorkspaceUsageChanged,
            &HubModel::persistedSessionUsageChanged, &HubModel::persistedSessionUsagePendingChanged});
}

QString HubModel::displayProfile() const
{
    return hubstatus::displayProfile(m_configuration);
}

bool HubModel::cloudConnected() const
{
    return hubstatus::cloudConnected(m_identityToken, m_configuration);
}

bool HubModel::controlsConnected() const
{
    return hubstatus::controlsConnected(m_identityToken, m_configuration);
}

bool HubModel::canRun() const
{
    // The closing flag is one of the inputs, which is why canRunChanged also follows
    // closingSessionChanged.
    return hubstatus::canRun({m_token, m_identityToken, m_configuration, m_running, m_close.closing, m_prompt});
}

QStringList HubModel::activeSpecialists() const
{
    return hubstatus::activeSpecialists(m_running, m_merged.presence.working, NativePresence::roles());
}

QString HubModel::usageLabel(const QString &agent) const
{
    return hubstatus::usageLabel(m_merged.usageByAgent, agent);
}

QString HubModel::sessionTokenLabel() const
{
    return hubstatus::sessionTokenLabel(m_merged.usageByAgent);
}

QString HubModel::headlessTransportDiagnostic() const
{
    // A snapshot of five live counters taken at read time; no signal announces a change.
    return hubstatus::transportDiagnostic({m_live.observedMessages(), m_live.observedDeliveries(),
                                           m_live.acceptedFrames(), m_live.rejectedIdentities(), m_live.reconnects()});
}

std::optional<ToolTarget> HubModel::skipTarget() const
{
    return hubstatus::skipTarget(m_activeTools.calls(), m_controls.selectedSkipID);
}

bool HubModel::hasOwnedCleanup() const
{
    return hubstatus::hasOwnedCleanup({
        .activeSession = m_close.activeSessionID.has_value(),
        .projectOpenTask = m_projects.openTask.isValid(),
        .projectOpening = m_projects.opening,
        .changesReadTask = m_changes.readTask.isValid(),
        .changesLoading = m_changes.loading,
        .ledgerTask = m_ledger.task.isValid(),
        .cleanupTask = m_close.cleanupTask.isValid(),
        .closingSession = m_close.closing,
    });
}

void HubModel::clearChanges()
{
    // The generation moves before the setters, so a read that ends after this call finds a newer
    // value and drops its result instead of refilling the view.
    advanceChangesGeneration();
    setChangeFiles({});
    setSelectedChangePath(std::nullopt);
    setSelectedChangeDiff({});
    setSelectedChangeAST(std::nullopt);
    setChangesError({});
    setChangesTruncated(false);
}
