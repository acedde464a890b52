/*
 * Prepares one model for the headless export and later tears it down again. `prepare` checks the
 * project folder and signs in, either from a handed-over credential descriptor or from the stored
 * sign-in. It then hydrates the identity and, when a session is named, connects the realtime
 * subscription for it. Each arriving frame first passes the handler, which records connection
 * failures, then `observeFrame`, and only then the model's own `receiveFrame`. `finish` runs
 * `cleanUp` as its own job, which stops the model's background work, disconnects the subscription,
 * closes the documents and clears the credentials. After each await the model's weak pointer goes
 * through `ensureCurrent`.
 */
#include "headless/HeadlessProfile.h"

#include "cloud/CaptureSession.h"
#include "cloud/HubNetwork.h"
#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"
#include "core/ScopedFd.h"
#include "core/ShownText.h"
#include "core/async/Job.h"
#include "session/EnsureCurrent.h"
#include "session/HubModel.h"
#include "session/HubStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace
{
// Inclusive bounds: 32 characters are refused, 33 and 256 are accepted, and 257 are refused.
constexpr qsizetype kShortestSessionID = 33;
constexpr qsizetype kLongestSessionID = 256;

// The coroutines of the subscription's callbacks take what they use as parameters, kept in their
// own frames: a lambda's captures would go with the callback object, which the subscription may
// replace while a call is suspended. Both hold the model weakly.
QCoro::Task<QString> observedToken(QPointer<HubModel> model, QString session, QString tenant)
{
    // The captured tenant and session are compared with the model's current ones, so a refresh
    // never hands out a token for a workspace the model has since left.
    if (!model || !model->configuration() || model->configuration()->tenantID != tenant ||
        model->sessionID() != session)
        throw HubError(QStringLiteral("The observed workspace changed."));
    // The weak pointer is tested again below because the model can be destroyed while this call is
    // suspended.
    co_await model->refreshIdentityIfNeeded();
    if (!model || !model->identityToken())
        throw HubError(QStringLiteral("Sign in before using workspace controls."));
    co_return *model->identityToken();
}

QCoro::Task<void> observedFrame(QPointer<HubModel> model, Json frame, CancelToken cancel,
                                HubModel::FrameOrigin origin)
{
    // A frame that arrives after the model is gone is dropped without an error.
    if (!model)
        co_return;
    // Noted synchronously before the model's own handling, so progress and counters already
    // reflect the frame while `receiveFrame` is suspended.
    HeadlessProfile::observeFrame(*model, frame);
    co_await model->receiveFrame(std::move(frame), std::move(cancel), origin);
}
} // namespace

HeadlessProfile::HeadlessProfile(HubModel &model, std::shared_ptr<Keyring> keyring)
    : m_model(&model), m_login(std::move(keyring), {}, HubNetwork::shared().session())
{
    RealtimeSubscription *subscription = &m_live.subscription();
    // The connection's context is `m_live`, so the slot goes away with it. It fires on every
    // change into Streaming, including each one after a reconnect.
    QObject::connect(subscription, &RealtimeSubscription::stateChanged, &m_live, [this, subscription] {
        if (m_model && subscription->state() == RealtimeSubscription::Streaming)
            m_model->realtimeRestored();
    });
}

HeadlessProfile::~HeadlessProfile() = default;

QString HeadlessProfile::transportDiagnostic() const
{
    return hubstatus::transportDiagnostic({m_live.observedMessages(), m_live.observedDeliveries(),
                                           m_live.acceptedFrames(), m_live.rejectedIdentities(), m_live.reconnects()});
}

QString HeadlessProfile::lastTransportDiagnostic() const
{
    QString line = transportDiagnostic();
    if (m_lastTransportError) {
        // The failure itself, without the notice's "Reconnecting: ".
        const QStringView failure = m_lastTransportError->startsWith(realtime::kReconnecting)
                                        ? QStringView(*m_lastTransportError).sliced(realtime::kReconnecting.size())
                                        : QStringView(*m_lastTransportError);
        line += QStringLiteral(", last failure: ") + showntext::line(failure);
    }
    return line;
}

bool HeadlessProfile::isObservableSessionID(const QString &id)
{
    // The whole text, character by character: a pattern with "$" would also take a trailing line
    // feed.
    if (id.size() < kShortestSessionID || id.size() > kLongestSessionID)
        return false;
    for (const QChar c : id) {
        // Compares UTF-16 code units against ASCII ranges, so letters outside ASCII, such as "é",
        // are refused.
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-'))
            return false;
    }
    return true;
}

QCoro::Task<void> HeadlessProfile::prepare(QString project, std::optional<QString> observedSession,
                                           std::optional<int> credentialDescriptor)
{
    HubModel &model = *m_model;
    // Clears what an earlier run may have left: the shutting-down flag, any turn progress and the
    // frame count.
    model.setChangesShuttingDown(false);
    if (model.headlessTurnProgress().turnID || model.headlessTurnProgress().terminalCode)
        model.setHeadlessTurnProgress({});
    model.setHeadlessFrameCount(0);

    // Descriptors 0 to 2 are the standard streams; they are refused before `ScopedFd` owns
    // anything, so they are never closed here.
    if (credentialDescriptor && *credentialDescriptor <= 2)
        throw HubError(QStringLiteral("Capture credentials require a private descriptor."));
    // Owned from here until the hand-off takes it: every refusal before that closes it.
    ScopedFd descriptor(credentialDescriptor.value_or(-1));

    const QFileInfo folder(project);
    if (!folder.exists() || !folder.isDir())
        throw HubError(QStringLiteral("The live profile must name an existing project directory."));
    HubConfiguration configuration(HubConfiguration::configuredEnvironment());
    // `canonicalFilePath` resolves symbolic links, so the root is the real folder whatever path
    // was typed.
    configuration.root = QDir::cleanPath(folder.canonicalFilePath());
    model.setConfiguration(configuration);
    model.setLayout(HubLayout::load());
    // This check comes after `setConfiguration`, so a refusal here leaves the configuration set,
    // and `finish` must still run.
    if (!configuration.clientID || configuration.clientID->isEmpty())
        throw HubError(QStringLiteral("The native profile has no configured Cognito public app client."));

    QPointer self(&model);
    if (descriptor.valid()) {
        model.setCaptureCredentialsOnly(true);
        // `release` gives the number to `read`, so `descriptor` no longer closes it when it goes
        // out of scope.
        const CaptureSession session = CaptureSession::read(descriptor.release(), configuration);
        model.setToken(session.accessToken);
        model.setIdentityToken(session.idToken);
        co_await model.hydrateIdentity(session.idToken, false, std::nullopt);
    } else {
        const std::optional<CognitoLogin::Tokens> tokens = co_await m_login.restore(configuration);
        // Checked straight after the await, before `tokens` is used to set anything on the model.
        ensureCurrent(self);
        if (!tokens || !tokens->identityToken)
            throw HubError(QStringLiteral("No accessible stored native session. Sign in interactively outside "
                                          "headless capture first; authentication UI is prohibited here."));
        model.setToken(tokens->accessToken);
        model.setIdentityToken(tokens->identityToken);
        co_await model.hydrateIdentity(*tokens->identityToken, true, std::nullopt);
    }
    ensureCurrent(self);
    if (!model.configuration() || model.configuration()->tenantID.isEmpty())
        throw HubError(QStringLiteral("The stored session has no accessible authenticated workspace."));
    // A copy taken after hydration, so the documents and the connection use the workspace that was
    // current at that moment.
    const HubConfiguration signedIn = *model.configuration();
    model.setSelectedProfile(true);

    if (!observedSession) {
        model.setMessage(QStringLiteral("Authenticated profile · no live session selected"));
        // Without a session the profile stops at sign-in, and no subscription is connected.
        co_return;
    }
    if (!isObservableSessionID(*observedSession))
        throw HubError(QStringLiteral("The observed session identifier is invalid."));
    const QString session = *observedSession;
    model.setSessionID(session);
    model.configureDocuments(signedIn, session);
    if (!model.identityToken())
        throw HubError(QStringLiteral("The restored session has no identity token."));

    // Session and tenant are captured by value so that `observedToken` can compare them against
    // the model on each refresh.
    TokenSource refreshToken = [model = QPointer(&model), session, tenant = signedIn.tenantID](CancelToken) {
        return observedToken(model, session, tenant);
    };
    RealtimeSubscription::FrameHandler onFrame = [this, model = QPointer(&model)](Json frame, CancelToken cancel) {
        // The origin is read when the frame arrives, before the coroutine starts. A connection
        // frame's message replaces any earlier recorded failure.
        const HubModel::FrameOrigin origin = HubModel::originOf(m_live.subscription());
        if (origin == HubModel::FrameOrigin::connection)
            m_lastTransportError = json::string(frame.value("payload", Json::object()), "message");
        return observedFrame(model, std::move(frame), std::move(cancel), origin);
    };
    // Connects with the current identity token; later tokens come from `refreshToken`.
    co_await m_live.connect(signedIn, *model.identityToken(), session, std::move(refreshToken), std::move(onFrame));
    ensureCurrent(self);
    // Pending inputs are refreshed only once the subscription is connected.
    co_await model.refreshPendingInputs();
    ensureCurrent(self);
    model.beginLedgerRefresh(false);
    model.setMessage(QStringLiteral("Observing your Tavrilo workspace."));
}

void HeadlessProfile::observeFrame(HubModel &model, const Json &frame)
{
    // A missing "kind" becomes an empty string, and a missing or non-object payload becomes an
    // empty object.
    const QString kind = json::string(frame, "kind").value_or(QString());
    const std::optional<QString> turn = json::string(frame, "turnId");
    const auto payloadValue = frame.find("payload");
    const bool objectPayload = payloadValue != frame.end() && payloadValue->is_object();
    const Json payload = objectPayload ? *payloadValue : Json::object();

    TurnProgress progress = model.headlessTurnProgress();
    progress.consume(kind, turn, WorkspaceEvent::stringPayload(payload));
    // The model is updated only when the turn ID or the terminal code changed; other changes held
    // in `progress` are not written back.
    if (progress.turnID != model.headlessTurnProgress().turnID ||
        progress.terminalCode != model.headlessTurnProgress().terminalCode)
        model.setHeadlessTurnProgress(std::move(progress));
    // Frames of kind "transport_error" are not counted.
    if (kind != QLatin1StringView("transport_error"))
        model.setHeadlessFrameCount(model.headlessFrameCount() + 1);
    // Example: ["a"] sets running, [] clears it, and ["a", 1] leaves the flag as it was.
    if (const auto working = payload.find("working"); working != payload.end() && working->is_array()) {
        const bool allText =
            std::all_of(working->begin(), working->end(), [](const Json &item) { return item.is_string(); });
        if (allText)
            model.setRunning(!working->empty());
    }
}

QCoro::Task<void> HeadlessProfile::finish()
{
    // A job of its own, given no token of the caller's: cancelling the export cannot cut the
    // clean-up short, and the job's handle is held here until it has ended.
    const Job cleanup = Job::start([this](CancelToken) { return cleanUp(); });
    // Awaited to the end before any error is read, so the clean-up has always finished by the time
    // `finish` returns or throws.
    co_await cleanup.finished();
    if (const std::exception_ptr failure = cleanup.error())
        std::rethrow_exception(failure);
}

QCoro::Task<void> HeadlessProfile::cleanUp()
{
    // Nothing to clean when the model has already been destroyed.
    if (!m_model)
        co_return;
    HubModel &model = *m_model;
    QPointer self(&model);
    // The export opens no project, so no project-open result can be in flight; the changes reader
    // is told to stop and its read, if one runs, is awaited.
    model.setChangesShuttingDown(true);
    co_await model.stopLedgerRefresh();
    ensureCurrent(self);
    if (const Job reading = model.changesReadTask(); reading.isValid()) {
        co_await reading.finished();
        ensureCurrent(self);
    }
    // The subscription is dropped only after the ledger and changes reader have stopped, so no
    // more frames arrive while the journal settles and the documents close.
    co_await m_live.disconnectAndWait();
    ensureCurrent(self);
    co_await model.journalSettled();
    ensureCurrent(self);
    co_await model.documents()->close();
    ensureCurrent(self);
    // Credentials are cleared last, after every step that could still need them.
    model.setToken(std::nullopt);
    model.setIdentityToken(std::nullopt);
    model.setRunning(false);
    model.setCaptureCredentialsOnly(false);
}
