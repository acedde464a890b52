/*
 * JSON helpers for the hub. tryParse feeds the library's event parser into BoundedDocument, which
 * builds the value while refusing nesting past a limit, and parse turns any failure into the one
 * decoding sentence. appendQuoted escapes only quotes, backslashes and control bytes, so other
 * bytes, including invalid UTF-8, pass through as they are. holdsMoreThan estimates a value's
 * memory against a budget. The lookup helpers return nothing for a missing key, a non-object or a
 * value of the wrong type.
 */
#include "core/Json.h"

#include "core/HubError.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace json
{
// The only sentence parse throws, whatever made the bytes unreadable: depth, syntax or a library
// exception.
QString decodingErrorSentence()
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

namespace
{
// The document built from the parser's events, as the library's own builder does, with two
// differences: a container nested `maxDepth` deep stops the parse (every later walk of the value,
// a dump or a comparison, recurses), and strings are moved into place, not copied. The library's
// builder with a callback for the depth took two to three times as long on large documents.
class BoundedDocument
{
public:
    BoundedDocument(Json &root, int maxDepth) : m_root(root), m_maxDepth(maxDepth) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const std::string &) { return place(value); }
    bool string(std::string &value) { return place(std::move(value)); }
    bool binary(Json::binary_t &) { return false; } // JSON text holds none
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(std::string &name)
    {
        // operator[] creates a null member, or finds the existing one for a repeated key, which
        // the next value then overwrites; so with duplicate keys the last one wins.
        m_element = &(*m_stack.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    template <class Exception> bool parse_error(std::size_t, const std::string &, const Exception &) { return false; }

private:
    // Stores the value at the root, at the end of the open array, or in the member slot the last
    // key chose, and returns its address for open to push. A pushed array element's address stays
    // valid because its parent array gets no new element until this child closes.
    template <typename Value> Json *put(Value &&value)
    {
        if (m_stack.empty()) {
            m_root = Json(std::forward<Value>(value));
            return &m_root;
        }
        Json &parent = *m_stack.back();
        if (parent.is_array()) {
            parent.get_ref<Json::array_t &>().emplace_back(std::forward<Value>(value));
            return &parent.get_ref<Json::array_t &>().back();
        }
        *m_element = Json(std::forward<Value>(value));
        return m_element;
    }
    template <typename Value> bool place(Value &&value)
    {
        put(std::forward<Value>(value));
        return true;
    }
    bool open(Json::value_t type)
    {
        // The depth of a container is the number of containers around it: 0 for the outermost.
        if (int(m_stack.size()) >= m_maxDepth)
            return false;
        m_stack.push_back(put(type));
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    Json &m_root;
    const int m_maxDepth;
    std::vector<Json *> m_stack;
    Json *m_element = nullptr;
};
} // namespace

std::optional<Json> tryParse(std::string_view bytes, int maxDepth)
{
    // The parser itself is iterative: the depth is bounded where the bytes come in, by the builder.
    Json result;
    BoundedDocument document(result, maxDepth);
    try {
        // False when any callback refused: too deep, a binary value or a syntax error reported
        // through parse_error.
        if (!Json::sax_parse(bytes.begin(), bytes.end(), &document))
            return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
    return result;
}

Json parse(const QByteArray &bytes, int maxDepth)
{
    auto value = tryParse(bytes, maxDepth);
    if (!value)
        throw HubError(decodingErrorSentence());
    return std::move(*value);
}

QByteArray dump(const Json &value)
{
    // Compact output; strings that are not valid UTF-8 get U+FFFD in place of bad bytes instead of
    // throwing.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

namespace
{
// What one value costs the allocator besides its text: the value and its node or slot.
constexpr std::size_t kValueBytes = 48;

// Charges 48 bytes per value plus each string's and key's length against `left`, depth first, and
// stops at the first charge that would reach zero. With left 100 and the string "abc": 100 - 48 =
// 52, 3 < 52, so left becomes 49 and the value fits.
bool spends(const Json &value, std::size_t &left)
{
    if (left < kValueBytes)
        return true;
    left -= kValueBytes;
    switch (value.type()) {
    case Json::value_t::string: {
        const std::size_t size = value.get_ref<const std::string &>().size();
        // Reaching the budget exactly counts as exceeding it, as with the key lengths below.
        if (size >= left)
            return true;
        left -= size;
        return false;
    }
    case Json::value_t::array:
        for (const Json &element : value)
            if (spends(element, left))
                return true;
        return false;
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().size() >= left)
                return true;
            left -= it.key().size();
            if (spends(it.value(), left))
                return true;
        }
        return false;
    default: return false;
    }
}

template <typename Char> void appendEscaped(QByteArray &out, Char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\r': out.append("\\r", 2); break;
    case '\t': out.append("\\t", 2); break;
    case '\b': out.append("\\b", 2); break;
    case '\f': out.append("\\f", 2); break;
    default: {
        const char buf[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
        out.append(buf, 6);
    }
    }
}

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
} // namespace

bool holdsMoreThan(const Json &value, std::size_t bytes)
{
    std::size_t left = bytes;
    return spends(value, left);
}

void appendQuoted(QByteArray &out, std::string_view utf8)
{
    out.append('"');
    size_t runStart = 0;
    // Unescaped bytes are copied in runs, flushed only before an escape and once at the end.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (!needsEscape(c))
            continue;
        out.append(utf8.data() + runStart, qsizetype(i - runStart));
        appendEscaped(out, c);
        runStart = i + 1;
    }
    out.append(utf8.data() + runStart, qsizetype(utf8.size() - runStart));
    out.append('"');
}

void appendQuoted(QByteArray &out, QStringView text)
{
    // Converted to UTF-8 first, so both overloads escape the same bytes.
    const QByteArray utf8 = text.toUtf8();
    appendQuoted(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString shortestDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    std::array<char, 64> buf{};
    const double magnitude = std::fabs(value);
    // Fixed notation only from 1e-4 up to 1e16: 0.5 gives "0.5", 3.0 gives "3" then "3.0", 1e16
    // gives "1e+16".
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         plain ? std::chars_format::fixed : std::chars_format::scientific);
    // A conversion error falls back to "0.0" rather than to a partial buffer.
    if (ec != std::errc())
        return QStringLiteral("0.0");
    std::string text(buf.data(), end);
    if (plain) {
        if (text.find('.') == std::string::npos)
            text += ".0";
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    // to_chars writes "1e+16" / "1e-05" already with sign and two digits at least.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::optional<QString> string(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string &>());
}

std::optional<qint64> integer(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    // Any float is refused here, even 3.0, unlike the keyed wholeNumber below, which takes whole
    // floats.
    if (it == object.end() || it->is_number_float())
        return std::nullopt;
    return wholeNumber(*it);
}

std::optional<qint64> wholeNumber(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // Unsigned values above the qint64 maximum give nothing rather than wrapping.
        if (v > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    // Checked as a double before the cast: casting a value outside the range is undefined.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    const double d = value.get<double>();
    // The negated range test also rejects NaN; -2^63 is accepted because it is exact, 2^63 is not
    // because it overflows, and 2.5 fails the trunc check.
    if (!(d >= -kLimit && d < kLimit) || d != std::trunc(d))
        return std::nullopt;
    return qint64(d);
}

std::optional<qint64> wholeNumber(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return wholeNumber(*it);
}
} // namespace json
