/*
 * Turns each streamed realtime message into at most one frame for the handler. take and takeJoined
 * check the message type and the session and tenant of the frame, parse a text payload, and hand
 * the frame to the decoder. A plain frame goes straight to deliver. Chunks are stored until the
 * decoder returns the joined text; the caller parses that text and passes it to deliverJoined,
 * which rebuilds the frame and then calls deliver. deliver drops repeats by their key, but a key
 * is only recorded once the caller reports through delivered that the handler accepted the frame.
 */
#include "cloud/RealtimeIntake.h"

#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"

namespace
{
// Matches only a string value equal to `expected`, so a sessionId sent as a number is rejected.
bool isString(const Json &object, const char *key, const std::string &expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string &>() == expected;
}

// A payload sent as JSON text is replaced by the parsed value.
void parseTextPayload(Json &frame)
{
    const auto it = frame.find("payload");
    if (it == frame.end() || !it->is_string())
        return;
    auto parsed = json::tryParse(std::string_view(it->get_ref<const std::string &>()));
    // Text that parses to a scalar such as "5" is refused as well as text that is not JSON, and
    // the refusal throws, which fails the subscription.
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        throw HubError(json::decodingErrorSentence());
    *it = std::move(*parsed);
}

// Returns a pointer into `object`, so the caller can move the member out; null when the key is
// absent or not an object.
Json *member(Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}
} // namespace

RealtimeIntake::RealtimeIntake(NativeFrameDecoder::Clock clock)
    : m_decoder(NativeFrameDecoder::kDefaultMaximum, std::move(clock))
{}

// The decoder keeps its chunks here; resetDecoder clears it separately.
void RealtimeIntake::begin(const QString &sessionID, const QString &tenantID)
{
    m_sessionID = json::toStd(sessionID);
    m_tenantID = json::toStd(tenantID);
    m_counters = {};
    m_delivered.clear();
}

std::optional<RealtimeIntake::Key> RealtimeIntake::deduplicationKey(const Json &frame)
{
    const auto seq = json::wholeNumber(frame, "seq");
    if (!seq || isString(frame, "kind", "project_call"))
        return std::nullopt;
    Key key;
    key.seq = *seq;
    // A turnId of 7 gives the turn "7", the same as the string "7"; with no turnId the turn is
    // empty.
    if (const auto turn = frame.find("turnId"); turn != frame.end())
        key.turn = turn->is_string() ? turn->get_ref<const std::string &>() : turn->dump();
    return key;
}

std::optional<RealtimeIntake::Delivery> RealtimeIntake::take(Json message)
{
    Taken taken = takeJoined(std::move(message));
    if (!taken.joined)
        return std::move(taken.delivery);
    // A failed parse is passed on as nullopt, and rebuild receives it.
    std::optional<Json> document = json::tryParse(std::string_view(taken.joined->text));
    return deliverJoined(std::move(*taken.joined), std::move(document));
}

RealtimeIntake::Taken RealtimeIntake::takeJoined(Json message)
{
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string())
        return {};
    const auto &typeText = type->get_ref<const std::string &>();
    if (typeText == "error")
        throw HubError(QStringLiteral("Realtime delivery failed."));
    if (typeText != "data")
        return {};
    // Counted before the identity check, so rejected messages are included.
    m_counters.observedDeliveries += 1;

    Json *payload = member(message, "payload");
    Json *data = payload ? member(*payload, "data") : nullptr;
    Json *frame = data ? member(*data, "onSessionFrame") : nullptr;
    if (!frame || !isString(*frame, "sessionId", m_sessionID) || !isString(*frame, "tenantId", m_tenantID)) {
        m_counters.rejectedIdentities += 1;
        return {};
    }
    Json taken = std::move(*frame);
    parseTextPayload(taken);
    NativeFrameDecoder::Taken decoded = m_decoder.take(std::move(taken));
    // The decoder returns joined text once all chunks are present, a frame for a plain message, or
    // neither for a chunk it stored.
    if (decoded.joined)
        return {std::nullopt, std::move(decoded.joined)};
    if (!decoded.frame)
        return {};
    return {deliver(std::move(*decoded.frame)), std::nullopt};
}

std::optional<RealtimeIntake::Delivery> RealtimeIntake::deliverJoined(NativeFrameDecoder::Joined joined,
                                                                      std::optional<Json> document)
{
    return deliver(m_decoder.rebuild(std::move(joined), std::move(document)));
}

std::optional<RealtimeIntake::Delivery> RealtimeIntake::deliver(Json frame)
{
    // A rebuilt frame may still carry a text payload; a payload that is already parsed is not a
    // string and is left unchanged.
    parseTextPayload(frame);
    auto key = deduplicationKey(frame);
    // A repeat returns nothing and does not count as accepted.
    if (key && m_delivered.contains(key->turn, key->seq))
        return std::nullopt;
    std::optional<std::string> identity = NativeFrameDecoder::retryIdentity(frame);
    Delivery delivery{std::move(frame), std::move(key), std::move(identity)};
    m_counters.acceptedFrames += 1;
    return delivery;
}

void RealtimeIntake::delivered(Delivery &delivery)
{
    // A frame without a key is never remembered, so it is handed on each time it arrives.
    if (delivery.key)
        m_delivered.insert(delivery.key->turn, delivery.key->seq);
}
