/*
 * Converts journal events between the struct and JSON, in both directions. encode writes compact
 * JSON bytes directly, and toJson builds an equivalent Json value with the same six keys. decode
 * reads either form back strictly: any missing field, or any field that is not a string, rejects
 * the whole event. stringPayload and stringValue flatten any JSON object into the text-only
 * payload. projectionID derives a stable id from a frame's session, turn and sequence, and
 * frameKey parses such an id back, accepting only the exact text projectionID writes.
 */
#include "core/WorkspaceEvent.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
void appendMember(QByteArray &out, std::string_view key, const QString &value)
{
    json::appendQuoted(out, key);
    out.append(':');
    json::appendQuoted(out, QStringView(value));
}
} // namespace

QByteArray WorkspaceEvent::encode() const
{
    QByteArray out;
    // Only a reservation: each payload member adds 6 for its four quotes, colon and comma, while
    // 96 covers the fixed keys; escapes can still make the output longer, which only costs a
    // reallocation.
    qsizetype estimate = 96 + id.size() + timestamp.size() + appID.size() + tenantID.size() + kind.size();
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        estimate += 6 + it.key().size() + it.value().size();
    out.reserve(estimate);
    out.append('{');
    appendMember(out, "id", id);
    out.append(',');
    appendMember(out, "timestamp", timestamp);
    out.append(',');
    appendMember(out, "app_id", appID);
    out.append(',');
    appendMember(out, "tenant_id", tenantID);
    out.append(',');
    appendMember(out, "kind", kind);
    out.append(",\"payload\":{");
    // A comma goes before every payload member except the first, so an empty payload gives
    // "payload":{}.
    bool first = true;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        json::appendQuoted(out, QStringView(it.key()));
        out.append(':');
        json::appendQuoted(out, QStringView(it.value()));
    }
    out.append("}}");
    return out;
}

Json WorkspaceEvent::toJson() const
{
    Json p = Json::object();
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        p[it.key().toStdString()] = it.value().toStdString();
    return Json{{"id", id.toStdString()},         {"timestamp", timestamp.toStdString()},
                {"app_id", appID.toStdString()},  {"tenant_id", tenantID.toStdString()},
                {"kind", kind.toStdString()},     {"payload", std::move(p)}};
}

std::optional<WorkspaceEvent> WorkspaceEvent::decode(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    WorkspaceEvent event;
    // Each required key is paired with the member it fills; the first key that is missing or not a
    // string ends the decode with nothing.
    const std::pair<std::string_view, QString *> fields[] = {{"id", &event.id},
                                                             {"timestamp", &event.timestamp},
                                                             {"app_id", &event.appID},
                                                             {"tenant_id", &event.tenantID},
                                                             {"kind", &event.kind}};
    for (const auto &[key, target] : fields) {
        auto value = json::string(object, key);
        if (!value)
            return std::nullopt;
        *target = std::move(*value);
    }
    const auto payload = object.find("payload");
    if (payload == object.end() || !payload->is_object())
        return std::nullopt;
    // Unlike stringPayload, a number, boolean or null payload value rejects the event instead of
    // being turned into text.
    for (const auto &[key, value] : payload->items()) {
        if (!value.is_string())
            return std::nullopt;
        event.payload.insert(json::toQString(key), json::toQString(value.get_ref<const std::string &>()));
    }
    return event;
}

std::optional<WorkspaceEvent> WorkspaceEvent::decode(const QByteArray &line)
{
    const auto object = json::tryParse(line);
    if (!object)
        return std::nullopt;
    return decode(*object);
}

QString WorkspaceEvent::stringValue(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::string: return json::toQString(value.get_ref<const std::string &>());
    case Json::value_t::array:
    case Json::value_t::object: return QString::fromUtf8(json::dump(value));
    case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        // Whole doubles read as integers (1.0 is "1"), as numbers decoded from JSON text describe
        // themselves; others in their shortest round-trip form.
        const double d = value.get<double>();
        // Below 1e15 a whole double is exact and fits in qint64, so 3.0 gives "3" while 2.5 takes
        // the shortest round-trip form; NaN and the infinities fail isfinite and go there too.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return json::shortestDouble(d);
    }
    // Null, and any type not listed above.
    default: return QStringLiteral("null");
    }
}

EventPayload WorkspaceEvent::stringPayload(const Json &object)
{
    EventPayload out;
    if (!object.is_object())
        return out;
    for (const auto &[key, value] : object.items())
        out.insert(json::toQString(key), stringValue(value));
    return out;
}

QString WorkspaceEvent::projectionID(const Json &frame, const QString &fallback)
{
    const auto session = json::string(frame, "sessionId");
    const auto seq = json::wholeNumber(frame, "seq");
    if (session && seq) {
        // Without a turnId the session stands in for it: session "s" with seq 7 gives
        // ["s","s","7"] before the Base64.
        const QString turn = json::string(frame, "turnId").value_or(*session);
        QByteArray array("[");
        json::appendQuoted(array, QStringView(*session));
        array.append(',');
        json::appendQuoted(array, QStringView(turn));
        array.append(',');
        // The sequence is written as a quoted string, so all three parts are strings, which is
        // what frameKey's check requires.
        json::appendQuoted(array, std::to_string(*seq));
        array.append(']');
        return QStringLiteral("frame:") + QString::fromLatin1(array.toBase64());
    }
    if (const auto journalId = json::string(frame, "journalEventId"))
        return *journalId;
    return fallback;
}

std::optional<WorkspaceEvent::FrameKey> WorkspaceEvent::frameKey(const QString &id)
{
    if (!id.startsWith(QLatin1StringView("frame:")))
        return std::nullopt;
    // A malformed Base64 tail makes the decode fail outright instead of yielding partial bytes.
    auto decoded = QByteArray::fromBase64Encoding(QStringView(id).sliced(6).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto parsed = json::tryParse(*decoded);
    if (!parsed || !parsed->is_array() || parsed->size() != 3 ||
        !std::all_of(parsed->begin(), parsed->end(), [](const Json &part) { return part.is_string(); }))
        return std::nullopt;
    const auto &seqText = (*parsed)[2].get_ref<const std::string &>();
    qint64 seq = 0;
    // A seq of "07" parses to 7, but to_string(7) is "7", so the id is rejected, as is any text
    // with trailing characters.
    const auto [end, error] = std::from_chars(seqText.data(), seqText.data() + seqText.size(), seq);
    // Only the text projectionID writes: another spelling of the number is another id.
    if (error != std::errc() || end != seqText.data() + seqText.size() || std::to_string(seq) != seqText)
        return std::nullopt;
    FrameKey key;
    key.stream = (*parsed)[0].get_ref<const std::string &>();
    // The NUL keeps session and turn apart: ("a","bc") and ("ab","c") give different streams.
    key.stream.push_back('\0');
    key.stream.append((*parsed)[1].get_ref<const std::string &>());
    key.seq = seq;
    return key;
}

QString WorkspaceEvent::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString WorkspaceEvent::now()
{
    // The time is converted from UTC, so Qt::ISODate ends it with "Z" and has no fraction of a
    // second.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}
