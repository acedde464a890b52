/*
 * Plays the realtime protocol to one WebSocket client. The constructor reads the client's
 * credentials from the sub-protocol or the query, takes the scenario's realtime step for the
 * connection and wires the socket's signals. Each message goes through received, which refuses an
 * unauthorized client, acknowledges connection_init and routes start and stop to subscribe and
 * unsubscribe. Each accepted subscription queues the step's beforeAck actions, a start_ack and its
 * send actions. sendNext plays them under the subscription's id, pausing for delays, holds, a
 * large backlog and every slice of messages. end stops all output, and the socket's disconnect
 * deletes the socket together with this object.
 */
#include "standin/RealtimeConnection.h"

#include "standin/AnswerHolds.h"
#include "standin/EventLog.h"
#include "standin/LiveSessions.h"
#include "standin/RealtimeService.h"
#include "standin/Scenario.h"
#include "standin/ServiceContext.h"
#include "standin/SocketBacklog.h"
#include "standin/SocketDrop.h"

#include <QAbstractSocket>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrlQuery>

#include <algorithm>
#include <random>
#include <utility>

namespace
{
// A flood goes out a slice of messages at a time, the event loop turning between slices (for the
// control channel and the other connections, served on this thread), and only while less than
// this waits unsent: a client that reads slowly slows the sender, as a real server's would be.
constexpr int kSliceMessages = 64;
// 1 MiB. roomMade resumes only once the backlog falls to half of this, so sending does not flip on
// and off around a single mark.
constexpr qint64 kUnsentBytes = 1024 * 1024;
// How often a project call that waits for its session's start looks again.
constexpr int kStartLookMs = 10;

// Whether `action` sends a frame whose payload names the executor of its session's start.
bool namesTheStartsExecutor(const Json &action)
{
    // An action without an object "frame" (message, text, drop or close) never waits for the
    // start.
    const auto frame = action.find("frame");
    if (frame == action.end() || !frame->is_object())
        return false;
    const auto payload = frame->find("payload");
    // Only the literal placeholder "$handsId" counts; any other value in the payload is sent as it
    // stands.
    return payload != frame->end() && payload->is_object() && payload->value("handsId", Json()) == "$handsId";
}

// The subscription the hub must send, character for character.
constexpr const char *kSubscriptionText =
    "subscription NativeFrames($sessionId: ID!, $tenantId: String!) { onSessionFrame(sessionId: $sessionId, "
    "tenantId: $tenantId) { v ts turnId seq sessionId tenantId agent kind payload } }";

// The JSON object a Base64 text carries, in the standard or the URL-safe alphabet, padded or not.
std::optional<Json> decodedObject(QByteArray text)
{
    // Mapping the URL-safe letters onto the standard ones lets one decoder accept both alphabets.
    text.replace('-', '+').replace('_', '/');
    // Any character outside the alphabet makes the decode fail, so a malformed text gives no
    // object rather than partial bytes.
    const auto bytes = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    auto object = bytes ? json::tryParse(*bytes) : std::nullopt;
    // Valid JSON that is not an object, such as an array or a string, counts as absent.
    return object && object->is_object() ? object : std::nullopt;
}

std::string authorizationOf(const std::optional<Json> &header)
{
    // An absent header, or one without a string "Authorization", gives an empty token, which
    // credentialsOf treats as no credential.
    return header ? json::string(*header, "Authorization").value_or(QString()).toStdString() : std::string();
}

// The authorization a client gives on opening, in either of the public protocol's two ways: the
// "header-" sub-protocol, or the "header" and "payload" query parameters (Base64 JSON objects).
struct Credentials
{
    std::string headerToken; // of the sub-protocol
    std::string queryToken;  // of the query's "header"
    bool present = false;
};

Credentials credentialsOf(const QWebSocket &socket)
{
    Credentials credentials;
    // The header is a comma-separated list of offered sub-protocols; each entry is trimmed before
    // its prefix is checked.
    const QList<QByteArray> offered = socket.request().rawHeader("Sec-WebSocket-Protocol").split(',');
    for (QByteArray protocol : offered) {
        protocol = protocol.trimmed();
        if (protocol.startsWith("header-")) {
            // Only the first "header-" entry is read; its text after the seven-character prefix is
            // the Base64 object.
            credentials.headerToken = authorizationOf(decodedObject(protocol.mid(7)));
            break;
        }
    }
    const QUrlQuery query(socket.requestUrl());
    // FullyDecoded undoes percent-encoding first, e.g. "%3D" back to "=", before the Base64
    // decoding.
    credentials.queryToken =
        authorizationOf(decodedObject(query.queryItemValue(QStringLiteral("header"), QUrl::FullyDecoded).toLatin1()));
    const bool payload =
        decodedObject(query.queryItemValue(QStringLiteral("payload"), QUrl::FullyDecoded).toLatin1()).has_value();
    // A sub-protocol token alone is enough. A query token counts only alongside a "payload"
    // parameter that decodes to an object, so a query token without a payload leaves the
    // connection unauthorized, and its first message is refused.
    credentials.present = !credentials.headerToken.empty() || (!credentials.queryToken.empty() && payload);
    return credentials;
}

Json errorPayload(const char *errorType, const QString &message, std::optional<int> errorCode = std::nullopt)
{
    Json error{{"errorType", errorType}, {"message", json::toStd(message)}};
    if (errorCode)
        error["errorCode"] = *errorCode;
    // The shape is {"errors":[{"errorType":…,"message":…,"errorCode":…}]}, with errorCode present
    // only when one is given.
    return Json{{"errors", Json::array({error})}};
}

QByteArray padded(QByteArray message, qint64 size)
{
    // The spaces go just before the final brace, where JSON allows whitespace, so the message
    // still parses and grows to exactly `size` bytes. For example, a 20-byte object padded to 30
    // gets 10 spaces. A message already that long, or one that does not end in '}', is sent
    // unchanged.
    if (message.size() < size && message.endsWith('}'))
        message.insert(message.size() - 1, QByteArray(size - message.size(), ' '));
    return message;
}
} // namespace

RealtimeConnection::RealtimeConnection(QWebSocket *socket, ServiceContext &context,
                                       std::shared_ptr<const LiveSessions> sessions)
    : QObject(socket), m_socket(socket), m_context(context), m_sessions(std::move(sessions))
{
    // Caps the size of one client message; QWebSocket handles anything larger itself, so it never
    // reaches received.
    socket->setMaxAllowedIncomingMessageSize(quint64(realtimeservice::kMaxClientMessageBytes));
    const Credentials credentials = credentialsOf(*socket);
    // Authorization is decided once, here; without it, every later message is answered with a
    // refusal.
    m_authorized = credentials.present;
    // The sub-protocol's token wins over the query's when both are given.
    const std::string token = credentials.headerToken.empty() ? credentials.queryToken : credentials.headerToken;
    const Json view{{"token", token}, {"host", json::toStd(socket->requestUrl().host())}};
    // The step is matched against the token and host and taken once for the whole connection.
    // Without a matching step, m_step stays an empty object, so every option takes its default:
    // handshake "accept" and no actions.
    if (auto step = m_context.scenario.take("realtime", "*", view))
        m_step = std::move(*step);
    log({{"event", "open"},
         {"headerToken", credentials.headerToken},
         {"queryToken", credentials.queryToken},
         {"authorized", m_authorized}});

    // Keep-alives go out only once acknowledge starts the timer.
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { sendMessage(R"({"type":"ka"})", false); });
    // Written bytes on either the WebSocket or its underlying TLS socket can free room. The TLS
    // signal is wired only when socketbacklog knows a transport for this socket.
    connect(socket, &QWebSocket::bytesWritten, this, &RealtimeConnection::roomMade);
    if (auto *tls = qobject_cast<QSslSocket *>(socketbacklog::transportOf(socket)))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &RealtimeConnection::roomMade);
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { received(text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, &RealtimeConnection::received);
    // The socket is this object's QObject parent, so the later deletion of the socket also deletes
    // the connection. end() first stops every timer, so nothing fires in between.
    connect(socket, &QWebSocket::disconnected, this, [this] {
        log({{"event", "closed"}, {"code", int(m_socket->closeCode())}});
        end();
        m_socket->deleteLater();
    });
}

RealtimeConnection::~RealtimeConnection() = default;

void RealtimeConnection::log(Json entry)
{
    entry["kind"] = "realtime";
    m_context.log.append(std::move(entry));
}

void RealtimeConnection::received(const QByteArray &bytes)
{
    // After end(), incoming messages are ignored entirely and are not even logged.
    if (m_ended)
        return;
    const auto message = json::tryParse(bytes);
    // Unparsable bytes or a missing type give an empty type, which falls to the "unknown" branch
    // once the client is authorized.
    const std::string type = message ? json::string(*message, "type").value_or(QString()).toStdString() : "";
    if (type == "connection_init")
        log({{"event", "connection_init"}});
    // The public service refuses a connection without authorization whatever it is sent first.
    if (!m_authorized)
        return refuseConnection("You are not authorized to make this call.");
    // An empty step means "accept": connection_init is acknowledged and starts are served.
    const std::string handshake = m_step.value("handshake", "accept");
    if (type == "connection_init") {
        // "silent" sends nothing back, neither an acknowledgement nor an error.
        if (handshake == "connection_error")
            refuseConnection("Connection refused by the scenario.");
        else if (handshake != "silent")
            acknowledge();
    } else if (type == "start") {
        // A start or stop is served even without a prior connection_init; subscribe checks the
        // handshake option again for each start.
        subscribe(*message);
    } else if (type == "stop") {
        unsubscribe(*message);
    } else {
        log({{"event", "unknown"}, {"bytes", bytes.size()}});
    }
}

void RealtimeConnection::acknowledge()
{
    sendMessage(json::dump(Json{{"type", "connection_ack"},
                                {"payload", {{"connectionTimeoutMs", realtimeservice::connectionTimeoutMs(m_step)}}}}),
                false);
    const qint64 period = realtimeservice::keepAliveMs(m_step);
    // A period of 0 means no keep-alive. A timer that is already running means a repeated
    // connection_init, which gets another ack but not a second timer.
    if (period <= 0 || m_keepAlive.isActive())
        return;
    // One keep-alive goes out right after the ack, then one per period.
    sendMessage(R"({"type":"ka"})", false);
    // For example, with connectionTimeoutMs 300000 and no keepAliveMs, the period is 60000 ms: a
    // fifth of the timeout, clamped to at most 60 s.
    m_keepAlive.start(int(period));
}

void RealtimeConnection::refuseConnection(const char *message)
{
    log({{"event", "refused"}, {"why", message}});
    sendMessage(json::dump(Json{{"type", "connection_error"},
                                {"payload", errorPayload("UnauthorizedException", QString::fromUtf8(message), 401)}}),
                false);
    // end() comes before close, so no subscription goes on playing while the close is under way.
    end();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void RealtimeConnection::refuse(const std::string &id, const char *errorType, const QString &why)
{
    log({{"event", "refused"}, {"id", id}, {"why", json::toStd(why)}});
    Json message{{"type", "error"}, {"payload", errorPayload(errorType, why)}};
    // An empty id, from a start without one or from a stop, leaves the error addressed to no
    // subscription.
    if (!id.empty())
        message["id"] = id;
    sendMessage(json::dump(message), false);
}

void RealtimeConnection::subscribe(const Json &start)
{
    // A missing id becomes an empty string, which is refused below.
    const std::string id = json::string(start, "id").value_or(QString()).toStdString();
    const Json payload = start.value("payload", Json::object());
    const auto dataText = json::string(payload, "data");
    // The query travels as JSON text inside payload.data and is parsed a second time here.
    const auto data = dataText ? json::tryParse(dataText->toUtf8()) : std::nullopt;
    // The authorization object is taken only from payload.extensions; any other shape leaves it
    // null, which fails the checks below.
    const Json authorization =
        payload.is_object() && payload.contains("extensions") && payload["extensions"].is_object()
            ? payload["extensions"].value("authorization", Json())
            : Json();
    if (id.empty() || !data || !data->is_object())
        return refuse(id, "BadRequest", QStringLiteral("The start message has no id or no data text."));
    // The comparison is exact, so any change of whitespace in the client's query text is refused.
    if (json::string(*data, "query") != QString::fromLatin1(kSubscriptionText))
        return refuse(id, "BadRequest", QStringLiteral("Unknown subscription text."));
    const Json variables = data->value("variables", Json());
    const auto session = json::string(variables, "sessionId");
    const auto tenant = json::string(variables, "tenantId");
    const auto token = json::string(authorization, "Authorization");
    // The host must be present as a string, but its value is never compared.
    if (!session || !tenant || !token || !json::string(authorization, "host"))
        return refuse(id, "BadRequest", QStringLiteral("The start message lacks its variables or authorization."));
    log({{"event", "start"},
         {"id", id},
         {"sessionId", json::toStd(*session)},
         {"tenantId", json::toStd(*tenant)},
         {"token", json::toStd(*token)}});

    const std::string handshake = m_step.value("handshake", "accept");
    // "refuse" and "silent" act on each start message, after the start has been logged.
    if (handshake == "refuse")
        return refuse(id, "BadRequest", QStringLiteral("Subscription refused by the scenario."));
    if (handshake == "silent")
        return;
    // A repeated start for an id still held is acknowledged again, without queuing its actions a
    // second time.
    if (m_subscriptions.count(id))
        return sendMessage(json::dump(Json{{"type", "start_ack"}, {"id", id}}), false);
    // The limit counts the subscriptions still held, so a stop frees a place.
    if (m_subscriptions.size() >= std::size_t(realtimeservice::kMaxSubscriptions))
        return refuse(id, "MaxSubscriptionsReachedError",
                      QStringLiteral("Max number of %1 subscriptions reached").arg(realtimeservice::kMaxSubscriptions));

    auto subscription = std::make_unique<Subscription>();
    subscription->id = id;
    subscription->sessionID = session->toStdString();
    subscription->tenantID = tenant->toStdString();
    // The fill bytes are the lengths of the id, session and tenant that messagesOf writes into
    // each frame, so the cost is an upper bound on what this subscription sends.
    const double planned = realtimeservice::costOf(m_step, qsizetype(id.size() + subscription->sessionID.size() +
                                                                     subscription->tenantID.size()))
                               .bytes;
    // The budget covers the whole connection and is never given back, because m_plannedBytes is
    // not reduced on stop. A start that would bring the total past kConnectionBytes is refused
    // even after earlier subscriptions have stopped.
    if (m_plannedBytes + planned > double(realtimeservice::kConnectionBytes))
        return refuse(id, "LimitExceededError",
                      QStringLiteral("The scripted output of this connection would pass its bound."));
    m_plannedBytes += planned;
    // The map owns each Subscription through a unique_ptr, so this reference stays valid while
    // other subscriptions are added or erased, until this one is erased.
    Subscription &added = *m_subscriptions.emplace(id, std::move(subscription)).first->second;
    added.pace.setSingleShot(true);
    // The timer lives inside the Subscription, so erasing the subscription also destroys the timer
    // and its connection to this lambda.
    connect(&added.pace, &QTimer::timeout, this, [this, &added] { sendNext(added); });

    // The acknowledgement is played as an action of its own, so that delays before it hold it back.
    for (const auto &action : m_step.value("beforeAck", Json::array()))
        added.actions.push_back(action);
    // The start_ack sits between the beforeAck actions and the send actions.
    added.actions.push_back(Json{{"message", {{"type", "start_ack"}, {"id", id}}}});
    for (const auto &action : m_step.value("send", Json::array()))
        added.actions.push_back(action);
    // Plays as far as it can at once; the pace timer and roomMade carry on the rest.
    sendNext(added);
}

void RealtimeConnection::unsubscribe(const Json &stop)
{
    const auto id = json::string(stop, "id");
    if (!id)
        return refuse({}, "BadRequest", QStringLiteral("The stop message has no id."));
    // Its pending actions and its pace go with it: nothing more is delivered under this id.
    const bool known = m_subscriptions.erase(id->toStdString()) > 0;
    // Stopping an unknown id is still answered with "complete", and is logged as not known.
    log({{"event", "stop"}, {"id", json::toStd(*id)}, {"known", known}});
    sendMessage(json::dump(Json{{"type", "complete"}, {"id", json::toStd(*id)}}), false);
}

void RealtimeConnection::end()
{
    // Safe to call more than once: refusals, scripted drops and closes, and the disconnect all
    // call it. The subscriptions stay in the map, only emptied.
    m_ended = true;
    m_keepAlive.stop();
    for (auto &[id, subscription] : m_subscriptions) {
        subscription->actions.clear();
        subscription->pace.stop();
    }
}

void RealtimeConnection::sendNext(Subscription &subscription)
{
    int sent = 0;
    // Each pass plays the front action once; the loop ends when the queue is empty or the
    // connection has ended.
    while (!subscription.actions.empty() && !m_ended) {
        // The backlog check comes first, so a full transport defers even a delay or a hold;
        // roomMade restarts the pace once room returns.
        if (socketbacklog::unsent(m_socket) > kUnsentBytes) {
            subscription.waitsForRoom = true;
            return;
        }
        if (sent >= kSliceMessages) {
            // A zero timeout resumes on the next turn of the event loop, after other work on this
            // thread has been served.
            subscription.pace.start(0);
            return;
        }
        Json &action = subscription.actions.front();
        // A delay and a hold come before the action's first time.
        if (const qint64 delay = action.value("delayMs", qint64(0)); delay > 0 && subscription.repeated == 0) {
            action.erase("delayMs");
            subscription.pace.start(int(delay));
            return;
        }
        if (action.contains("hold") && subscription.repeated == 0) {
            // The hold is erased before waiting, so a resumed sendNext continues with the action's
            // later checks.
            const QString hold = json::toQString(action["hold"].get<std::string>());
            action.erase("hold");
            if (!m_context.holds.isReleased(hold))
                log({{"event", "held"}, {"id", subscription.id}, {"hold", json::toStd(hold)}});
            // By id: the subscription may be stopped, and its actions gone, before the release.
            m_context.holds.whenReleased(hold, this, [this, id = subscription.id] {
                if (const auto found = m_subscriptions.find(id); found != m_subscriptions.end())
                    sendNext(*found->second);
            });
            return;
        }
        // A project call names the executor of its session's start: like the platform, which sends
        // none before the turn has started, it waits for that start (the hub subscribes first).
        if (m_sessions && namesTheStartsExecutor(action) && !m_sessions->find(subscription.sessionID)) {
            subscription.pace.start(kStartLookMs);
            return;
        }
        if (action.contains("drop")) {
            log({{"event", "drop"}});
            end();
            // end() comes first, so nothing more is queued behind the drop.
            dropWhenFlushed(m_socket);
            return;
        }
        if (action.contains("close")) {
            // Validation has already limited the code to one that an endpoint may send.
            const int code = action["close"].get<int>();
            log({{"event", "close"}});
            end();
            m_socket->close(QWebSocketProtocol::CloseCode(code));
            return;
        }
        // One action can give many messages, as a chunked frame does. All of them go out even past
        // the slice limit, which is checked only between actions.
        for (const auto &[bytes, binary] : messagesOf(action, subscription)) {
            sendMessage(bytes, binary);
            ++sent;
        }
        // With repeat 3, for example, the action is sent with repeated at 0, 1 and 2, then
        // removed, and the counter is reset for the next action.
        if (++subscription.repeated < action.value("repeat", qint64(1)))
            continue;
        subscription.repeated = 0;
        subscription.actions.pop_front();
    }
    // Logged only when the queue runs out, not when a slice, delay, hold or backlog pauses it.
    if (!m_ended)
        log({{"event", "sent"}, {"id", subscription.id}});
}

void RealtimeConnection::roomMade()
{
    // A backlog below 1 MiB but still above half of it does not resume anything yet.
    if (socketbacklog::unsent(m_socket) > kUnsentBytes / 2)
        return;
    // On the next turn of the event loop: not inside the transport's own signal.
    for (auto &[id, subscription] : m_subscriptions)
        if (std::exchange(subscription->waitsForRoom, false))
            subscription->pace.start(0);
}

std::vector<std::pair<QByteArray, bool>> RealtimeConnection::messagesOf(const Json &action,
                                                                        const Subscription &subscription) const
{
    std::vector<QByteArray> messages;
    if (action.contains("text")) {
        // A "text" goes out byte for byte without being parsed, so it need not be valid JSON.
        messages.push_back(QByteArray::fromStdString(action["text"].get<std::string>()));
    } else if (action.contains("message")) {
        messages.push_back(json::dump(action["message"]));
    } else if (action.contains("frame")) {
        Json frame = action["frame"];
        // The frame's own sessionId and tenantId win; the subscription's values fill in only
        // missing ones.
        if (!frame.contains("sessionId"))
            frame["sessionId"] = subscription.sessionID;
        if (!frame.contains("tenantId"))
            frame["tenantId"] = subscription.tenantID;
        // A project call names the executor of its session's start, known only once it started.
        if (Json *payload = frame.contains("payload") ? &frame["payload"] : nullptr;
            payload && payload->is_object() && payload->value("handsId", Json()) == "$handsId") {
            // Before the session has started, or without sessions, the placeholder becomes an
            // empty string; sendNext holds such an action back while sessions are known.
            const LiveSessions::Session *session = m_sessions ? m_sessions->find(subscription.sessionID) : nullptr;
            (*payload)["handsId"] = session ? session->handsID : std::string();
        }
        // The payload becomes a JSON string holding its own text, so {"a":1} becomes "{\"a\":1}".
        if (action.value("textPayload", false) && frame.contains("payload")) {
            const QByteArray text = json::dump(frame["payload"]);
            frame["payload"] = text.toStdString();
        }
        std::vector<Json> frames;
        if (action.contains("chunked")) {
            const Json &options = action["chunked"];
            // The chunked text is the whole frame, already filled in and text-converted, cut into
            // 12000-byte slices unless sliceBytes is set.
            frames = realtimeservice::chunkFrames(frame, json::dump(frame), options["id"].get<std::string>(),
                                                  options.value("sliceBytes", qint64(12000)));
            // The duplicates are appended after the originals, before any reordering, so "reverse"
            // reverses the doubled list.
            if (options.value("duplicate", false)) {
                const std::size_t count = frames.size();
                for (std::size_t i = 0; i < count; ++i)
                    frames.push_back(frames[i]);
            }
            const std::string order = options.value("order", "inOrder");
            if (order == "reverse") {
                std::reverse(frames.begin(), frames.end());
            } else if (order == "shuffle") {
                // Seeded from the step, so a given seed always gives the same order.
                std::mt19937 random(std::uint32_t(options.value("seed", qint64(1))));
                std::shuffle(frames.begin(), frames.end(), random);
            }
        } else {
            frames.push_back(std::move(frame));
        }
        // Each frame or chunk is wrapped in a "data" message under the subscription's id.
        for (auto &one : frames)
            messages.push_back(json::dump(Json{{"type", "data"},
                                               {"id", subscription.id},
                                               {"payload", {{"data", {{"onSessionFrame", std::move(one)}}}}}}));
    }
    // "binary" and "padTo" apply alike to every message of the action.
    const bool binary = action.value("binary", false);
    std::vector<std::pair<QByteArray, bool>> result;
    for (const auto &message : messages)
        result.emplace_back(action.contains("padTo") ? padded(message, action["padTo"].get<qint64>()) : message,
                            binary);
    return result;
}

void RealtimeConnection::sendMessage(const QByteArray &bytes, bool binary)
{
    // A binary message carries the bytes unchanged; a text message is decoded as UTF-8 first.
    if (binary)
        m_socket->sendBinaryMessage(bytes);
    else
        m_socket->sendTextMessage(QString::fromUtf8(bytes));
}
