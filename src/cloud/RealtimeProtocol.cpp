/*
 * Builds the graphql-ws messages and values of the realtime channel with no socket involved. It
 * derives the wss URL, the authorization object and the subprotocol that carries it, and the init
 * and start messages. It parses and limits incoming messages, builds the transport_error frame,
 * and works out the silence limit from a connection_ack and the delay before each reconnect.
 */
#include "cloud/RealtimeProtocol.h"

#include "core/HubError.h"

#include <cmath>

namespace realtime
{
const char *const kSubscriptionText =
    "subscription NativeFrames($sessionId: ID!, $tenantId: String!) { onSessionFrame(sessionId: $sessionId, "
    "tenantId: $tenantId) { v ts turnId seq sessionId tenantId agent kind payload } }";

// The scheme is replaced whatever it was, so https becomes wss, and "/realtime" is appended to the
// existing path: "/graphql" becomes "/graphql/realtime".
std::optional<QUrl> realtimeUrl(const QUrl &endpoint)
{
    if (!endpoint.isValid())
        return std::nullopt;
    QUrl url = endpoint;
    url.setScheme(QStringLiteral("wss"));
    url.setPath(endpoint.path() + QStringLiteral("/realtime"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Json authorizationObject(const QString &token, const QString &host)
{
    return Json{{"Authorization", json::toStd(token)}, {"host", json::toStd(host)}};
}

// URL-safe Base64 without padding keeps '+', '/' and '=' out of the subprotocol token.
QString headerSubprotocol(const Json &authorization)
{
    const QByteArray encoded =
        json::dump(authorization).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("header-") + QString::fromLatin1(encoded);
}

QByteArray connectionInitMessage()
{
    return QByteArrayLiteral("{\"type\":\"connection_init\"}");
}

QByteArray startMessage(const QString &subscriptionID, const QString &sessionID, const QString &tenantID,
                        const Json &authorization)
{
    // The query and variables are serialized into a JSON string under payload.data, while the
    // authorization stays an object under extensions.
    const Json data{{"query", kSubscriptionText},
                    {"variables", {{"sessionId", json::toStd(sessionID)}, {"tenantId", json::toStd(tenantID)}}}};
    const QByteArray dataText = json::dump(data);
    const Json message{{"id", json::toStd(subscriptionID)},
                       {"type", "start"},
                       {"payload",
                        {{"data", std::string(dataText.constData(), std::size_t(dataText.size()))},
                         {"extensions", {{"authorization", authorization}}}}}};
    return json::dump(message);
}

Json parseMessage(const QByteArray &bytes)
{
    // The size is checked before parsing, so an oversized message is never parsed. Scalar JSON
    // gets the decoding sentence, and an array gets the invalid frame sentence.
    if (bytes.size() > kMaxMessageBytes)
        throw HubError(QStringLiteral("Invalid realtime frame."));
    auto value = json::tryParse(bytes);
    if (!value || !(value->is_object() || value->is_array()))
        throw HubError(json::decodingErrorSentence());
    if (!value->is_object())
        throw HubError(QStringLiteral("Invalid realtime frame."));
    return std::move(*value);
}

Json transportErrorFrame(const QString &sessionID, const QString &tenantID, const QString &description)
{
    return Json{{"sessionId", json::toStd(sessionID)},
                {"tenantId", json::toStd(tenantID)},
                {"kind", "transport_error"},
                {"payload", {{"message", json::toStd(kReconnecting.toString() + description)}}}};
}

std::chrono::milliseconds connectionTimeout(const Json &connectionAck)
{
    constexpr std::chrono::milliseconds kAbsent = std::chrono::minutes(5);
    const auto payload = connectionAck.find("payload");
    if (payload == connectionAck.end())
        return kAbsent;
    const auto value = json::wholeNumber(*payload, "connectionTimeoutMs");
    // A zero, negative or non-integer value falls back to five minutes, the same as an absent one.
    if (!value || *value <= 0)
        return kAbsent;
    return std::chrono::milliseconds(*value);
}

std::chrono::milliseconds reconnectDelay(int attempt)
{
    // Attempts 0 and 1 wait 2 s, 2 waits 4 s, 3 waits 8 s, 4 waits 16 s, and 5 or more wait 30 s.
    if (attempt >= 5)
        return std::chrono::seconds(30);
    return std::chrono::seconds(qint64(1) << std::max(attempt, 1));
}
} // namespace realtime
