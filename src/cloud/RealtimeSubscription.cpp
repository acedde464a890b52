#include "cloud/RealtimeSubscription.h"

#include "cloud/DeadlineError.h"
#include "cloud/HubNetwork.h"
#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"
#include "core/async/Sleep.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

namespace
{
std::string messageType(const Json &message)
{
    const auto it = message.find("type");
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

RealtimeSubscription::RealtimeSubscription(QObject *parent) : RealtimeSubscription(Options(), parent) {}

RealtimeSubscription::RealtimeSubscription(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_intake(m_options.clock),
      m_subscriptionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    if (!m_options.socketFactory)
        m_options.socketFactory = [stallLimit = m_options.stallLimit] {
            return std::make_shared<QtRealtimeSocket>(&HubNetwork::configure, stallLimit);
        };
    if (!m_options.sleep)
        m_options.sleep = [](std::chrono::milliseconds delay, CancelToken token) {
            return sleepFor(delay, std::move(token));
        };
}

RealtimeSubscription::~RealtimeSubscription()
{
    disconnect();
}

QString RealtimeSubscription::silenceSentence()
{
    return QStringLiteral("The realtime connection went silent.");
}

void RealtimeSubscription::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void RealtimeSubscription::disconnect()
{
    // Taken out before anything is cancelled: cancelling resumes nobody here, and whatever a waiter
    // starts afterwards is its own and stays.
    const CancelSource connecting = std::exchange(m_connectSource, CancelSource());
    const Job receiver = std::exchange(m_receiver, Job());
    const auto socket = std::exchange(m_socket, nullptr);
    connecting.cancel();
    receiver.cancel();
    if (socket)
        socket->cancel(RealtimeSocket::kCloseGoingAway);
    m_intake.resetDecoder();
    setState(Stopped);
}

QCoro::Task<void> RealtimeSubscription::connect(HubConfiguration configuration, QString token, QString sessionID,
                                                TokenSource refreshToken, FrameHandler onFrame, BatchScope openBatch)
{
    disconnect();
    m_intake.begin(sessionID, configuration.tenantID);
    m_connectSource = CancelSource();
    const CancelToken cancel = m_connectSource.token();
    const QPointer<RealtimeSubscription> self(this);
    setState(Connecting);

    std::shared_ptr<RealtimeSocket> socket;
    std::exception_ptr failure;
    try {
        socket = co_await open(configuration, token, sessionID, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A later connect or disconnect has set the state already.
        if (self && !cancel.cancelled())
            setState(Stopped);
        std::rethrow_exception(failure);
    }
    if (!self || cancel.cancelled()) {
        socket->cancel(RealtimeSocket::kCloseGoingAway);
        throw CancelledError();
    }
    setState(Streaming);
    Context context{std::move(configuration), std::move(sessionID), std::move(refreshToken), std::move(onFrame),
                    std::move(openBatch)};
    m_receiver = Job::start([this, context = std::move(context), socket](CancelToken receiveToken) {
        return receiveLoop(context, socket, std::move(receiveToken));
    });
}

QCoro::Task<std::shared_ptr<RealtimeSocket>> RealtimeSubscription::open(HubConfiguration configuration, QString token,
                                                                        QString sessionID, CancelToken cancel)
{
    m_subscriptionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto &endpoint = configuration.graphQLEndpoint;
    if (!endpoint || endpoint->host().isEmpty() || configuration.tenantID.isEmpty())
        throw HubError(QStringLiteral("Select an authenticated workspace."));
    const auto url = realtime::realtimeUrl(*endpoint);
    if (!url)
        throw HubError(QStringLiteral("Invalid realtime endpoint."));
    const Json authorization = realtime::authorizationObject(token, endpoint->host());
    const QByteArray start = realtime::startMessage(m_subscriptionID, sessionID, configuration.tenantID, authorization);

    std::shared_ptr<RealtimeSocket> socket = m_options.socketFactory();
    m_socket = socket;
    const QPointer<RealtimeSubscription> self(this);
    socket->open(*url, {QStringLiteral("graphql-ws"), realtime::headerSubprotocol(authorization)});

    // A platform that never acknowledges must not hold the caller forever: the cancelled socket
    // makes the pending receive fail, and the handshake fails with the passed deadline.
    auto timedOut = std::make_shared<bool>(false);
    auto watchdog = std::make_unique<QTimer>();
    watchdog->setSingleShot(true);
    QObject::connect(watchdog.get(), &QTimer::timeout, watchdog.get(), [socket, timedOut] {
        *timedOut = true;
        socket->cancel(RealtimeSocket::kCloseGoingAway);
    });
    watchdog->start(m_options.handshakeTimeout);

    std::chrono::milliseconds silenceLimit = realtime::connectionTimeout(Json::object());
    std::exception_ptr failure;
    try {
        socket->sendText(realtime::connectionInitMessage());
        while (true) {
            const auto message = co_await socket->receive(cancel);
            const Json parsed = realtime::parseMessage(message.bytes);
            const std::string type = messageType(parsed);
            if (type == "connection_ack") {
                silenceLimit = realtime::connectionTimeout(parsed);
                socket->sendText(start);
            } else if (type == "error" || type == "connection_error") {
                throw HubError(QStringLiteral("Realtime subscription refused."));
            } else if (type == "start_ack") {
                watchdog->stop();
                // A half-open connection delivers nothing, keep-alives included: without this it
                // would leave the subscription deaf for good.
                socket->failWhenSilentFor(silenceLimit, std::make_exception_ptr(DeadlineError(silenceSentence())));
                co_return socket;
            }
        }
    } catch (...) {
        failure =
            *timedOut && !cancel.cancelled() ? std::make_exception_ptr(DeadlineError()) : std::current_exception();
    }
    watchdog->stop();
    socket->cancel(RealtimeSocket::kCloseGoingAway);
    if (self && m_socket == socket)
        m_socket.reset();
    std::rethrow_exception(failure);
}

QCoro::Task<void> RealtimeSubscription::receiveLoop(Context context, std::shared_ptr<RealtimeSocket> socket,
                                                    CancelToken token)
{
    const QPointer<RealtimeSubscription> self(this);
    // The task starts from the event loop, after connect has returned to its caller.
    co_await sleepFor(std::chrono::milliseconds(0), token);
    int attempt = 0;
    // The frames handled back to back while messages wait form one batch. It ends before the task
    // waits for the next message, or once the batch span has passed, and then the event loop has its
    // turn before more is taken. A failure or a stop ends it too: it is finished before the
    // "transport_error" frame, or before the task ends, so that what its frames left to its end
    // is done by then. Without batches the event loop has its turn all the same: a handler that
    // never waits would otherwise keep it, and whatever else runs there, for as long as the
    // platform sends.
    std::unique_ptr<Batch> batch;
    // Since the event loop last had its turn (invalid until the next message is taken).
    QElapsedTimer taking;
    // Since the last batch ended (invalid before the first).
    QElapsedTimer sinceBatch;
    while (true) {
        std::exception_ptr failure;
        bool stopped = false;
        try {
            while (true) {
                const bool spent = taking.isValid() && taking.hasExpired(m_options.batchSpan.count());
                if (batch && !spent && !socket->hasWaiting() && sinceBatch.isValid()) {
                    // Too soon after the last batch: more may come meanwhile, and join this one.
                    if (const qint64 left = m_options.batchGap.count() - sinceBatch.elapsed(); left > 0) {
                        co_await sleepFor(std::chrono::milliseconds(left), token);
                        if ((stopped = token.cancelled() || !self))
                            break;
                        continue;
                    }
                }
                if (batch && (spent || !socket->hasWaiting())) {
                    std::unique_ptr<Batch> ending = std::move(batch);
                    co_await ending->finish();
                    ending.reset();
                    sinceBatch.start();
                    if (token.cancelled() || !self)
                        co_return;
                }
                if (spent) {
                    co_await sleepFor(std::chrono::milliseconds(0), token);
                    taking.invalidate();
                }
                // A receive that finds nothing waiting gives the event loop its turn while it waits.
                if (!socket->hasWaiting())
                    taking.invalidate();
                auto message = co_await socket->receive(token);
                if (!taking.isValid())
                    taking.start();
                if ((stopped = token.cancelled() || !self))
                    break;
                Json parsed = realtime::parseMessage(message.bytes);
                m_intake.counters().observedMessages += 1;
                attempt = 0;
                RealtimeIntake::Taken taken = m_intake.takeJoined(std::move(parsed));
                if (taken.joined) {
                    // Read on a thread of its own: the window draws and answers meanwhile, and no
                    // other message is taken before this frame is handed over.
                    if (!m_reader)
                        m_reader = std::make_shared<SerialExecutor>(QStringLiteral("realtime-reader"));
                    const std::shared_ptr<SerialExecutor> reader = m_reader;
                    auto read = [text = std::move(taken.joined->text)] { return json::tryParse(std::string_view(text)); };
                    std::optional<Json> document = co_await reader->run(std::move(read));
                    if ((stopped = token.cancelled() || !self))
                        break;
                    taken.delivery = m_intake.deliverJoined(std::move(*taken.joined), std::move(document));
                }
                std::optional<RealtimeIntake::Delivery> delivery = std::move(taken.delivery);
                if (!delivery)
                    continue;
                if (!batch && context.openBatch)
                    batch = context.openBatch();
                std::exception_ptr handlerError;
                try {
                    // Moved: a frame of megabytes is neither copied nor freed here.
                    co_await context.onFrame(std::move(delivery->frame), token);
                } catch (...) {
                    handlerError = std::current_exception();
                }
                if ((stopped = token.cancelled() || !self))
                    break;
                if (handlerError) {
                    m_intake.handlerFailed(*delivery);
                    std::rethrow_exception(handlerError);
                }
                m_intake.delivered(*delivery);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (const std::unique_ptr<Batch> ending = std::move(batch)) {
            // The failure that ended the batch is the one reported, not a later one of its end.
            try {
                co_await ending->finish();
            } catch (...) {
            }
        }
        if (stopped || token.cancelled() || !self)
            co_return;

        // Failures in a row: each is answered by one "transport_error" frame, a wait and a new
        // handshake with a fresh token, until one succeeds or the task is cancelled.
        while (true) {
            if (auto ended = std::exchange(socket, nullptr)) {
                if (self && m_socket == ended)
                    m_socket.reset();
                ended->cancel(RealtimeSocket::kCloseGoingAway);
            }
            if (token.cancelled() || !self)
                co_return;
            m_intake.counters().reconnects += 1;
            attempt += 1;
            setState(WaitingToReconnect);
            try {
                co_await context.onFrame(realtime::transportErrorFrame(context.sessionID,
                                                                       context.configuration.tenantID,
                                                                       errorDescription(failure)),
                                         token);
            } catch (...) {
            }
            if (token.cancelled() || !self)
                co_return;
            try {
                co_await m_options.sleep(realtime::reconnectDelay(attempt), token);
                if (token.cancelled() || !self)
                    co_return;
                setState(Connecting);
                const QString fresh = co_await context.refreshToken(token);
                if (token.cancelled() || !self)
                    co_return;
                socket = co_await open(context.configuration, fresh, context.sessionID, token);
                if (token.cancelled() || !self) {
                    socket->cancel(RealtimeSocket::kCloseGoingAway);
                    co_return;
                }
                setState(Streaming);
                break;
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
}
