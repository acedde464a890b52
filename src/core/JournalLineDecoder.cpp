/*
 * Decodes one journal line into a WorkspaceEvent. decodeSimple makes one pass over the common
 * shape: a flat object of string values with a flat string-to-string payload. It reuses QStrings
 * for repeated short texts through a small cache whose first two entries are the configured app
 * and tenant ids, and it reuses the last timestamp text. Any shape it does not take answers
 * General, and decode then hands the line to json::tryParse and WorkspaceEvent::decode. A simple
 * object that lacks a required key is NotRecord and yields nothing, without the general parse.
 */
#include "core/JournalLineDecoder.h"

#include "core/Json.h"
#include "core/Utf8.h"

#include <cstring>
#include <string>

namespace
{
// A read position in the line; every step compares p with end, so no step reads past the line.
struct Cursor
{
    const char *p;
    const char *end;

    void skipSpace()
    {
        // Only JSON's four whitespace characters are skipped.
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    // Skips whitespace and consumes `c` only when it is next; on false the cursor stays after the
    // whitespace.
    bool take(char c)
    {
        skipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Like take but never consumes the character.
    bool peek(char c)
    {
        skipSpace();
        return p < end && *p == c;
    }
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs four hex digits ahead and moves the cursor only on success; "00e9" gives 0xE9.
bool readHex4(Cursor &c, char32_t &out)
{
    if (c.end - c.p < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = hexValue(c.p[i]);
        if (v < 0)
            return false;
        out = (out << 4) | char32_t(v);
    }
    c.p += 4;
    return true;
}

// A JSON string at the cursor, as UTF-8 in `scratch` (or a view of the input when it holds no
// escape). False for anything the one-pass path leaves to the general parser.
bool readString(Cursor &c, std::string &scratch, std::string_view &value)
{
    if (!c.take('"'))
        return false;
    const char *start = c.p;
    bool ascii = true;
    // Fast scan up to the closing quote or the first escape.
    while (c.p < c.end) {
        const auto ch = static_cast<unsigned char>(*c.p);
        if (ch == '"' || ch == '\\' || ch < 0x20)
            break;
        ascii &= ch < 0x80;
        ++c.p;
    }
    // Input ended before the closing quote, or a raw control character stands in the string: not a
    // valid JSON string, left to the general parser.
    if (c.p == c.end || static_cast<unsigned char>(*c.p) < 0x20)
        return false;
    if (*c.p == '"') {
        // Only a string holding bytes of 0x80 or more can be malformed UTF-8.
        if (!ascii && !utf8::isWellFormed(std::string_view(start, size_t(c.p - start))))
            return false;
        // No escape: the value views the line itself, so it lives only as long as the line's
        // bytes.
        value = std::string_view(start, size_t(c.p - start));
        ++c.p;
        return true;
    }
    // The plain prefix before the first escape starts the decoded text.
    scratch.assign(start, size_t(c.p - start));
    while (c.p < c.end) {
        const auto ch = static_cast<unsigned char>(*c.p);
        if (ch == '"') {
            ++c.p;
            if (!ascii && !utf8::isWellFormed(scratch))
                return false;
            // The value views `scratch`, so it stays valid only until that buffer is next written.
            value = scratch;
            return true;
        }
        if (ch < 0x20)
            return false;
        if (ch != '\\') {
            // A run of plain characters, appended at once.
            const char *run = c.p;
            while (c.p < c.end) {
                const auto r = static_cast<unsigned char>(*c.p);
                if (r == '"' || r == '\\' || r < 0x20)
                    break;
                ascii &= r < 0x80;
                ++c.p;
            }
            scratch.append(run, size_t(c.p - run));
            continue;
        }
        if (++c.p == c.end)
            return false;
        switch (*c.p++) {
        case '"':
            scratch += '"';
            break;
        case '\\':
            scratch += '\\';
            break;
        case '/':
            scratch += '/';
            break;
        case 'b':
            scratch += '\b';
            break;
        case 'f':
            scratch += '\f';
            break;
        case 'n':
            scratch += '\n';
            break;
        case 'r':
            scratch += '\r';
            break;
        case 't':
            scratch += '\t';
            break;
        case 'u': {
            char32_t cp;
            if (!readHex4(c, cp))
                return false;
            // A low surrogate with no high one before it is refused.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                char32_t low;
                if (c.end - c.p < 6 || c.p[0] != '\\' || c.p[1] != 'u')
                    return false;
                c.p += 2;
                if (!readHex4(c, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            // Escaped text is valid by construction; only raw bytes need the check.
            utf8::appendCharacter(scratch, cp);
            break;
        }
        // An unknown escape letter is not JSON; the general parser decides.
        default:
            return false;
        }
    }
    // Input ended inside the escaped part without a closing quote.
    return false;
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// At most this many cached texts, so a lookup is a short linear scan.
constexpr size_t kCacheEntries = 64;
// Texts longer than this many bytes are converted each time and never cached.
constexpr size_t kCacheTextLimit = 64;
} // namespace

JournalLineDecoder::JournalLineDecoder()
{
    // With the capacity reserved, push_back never reallocates, so an Entry pointer stays valid
    // until its slot is reused.
    m_cache.reserve(kCacheEntries);
}

JournalLineDecoder::JournalLineDecoder(const QString &appID, const QString &tenantID) : JournalLineDecoder()
{
    // Seeds entries 0 and 1 with the ids nearly every line carries; m_next = 2 keeps replacement
    // off them.
    m_cache.push_back({appID.toStdString(), appID, {}, {}});
    m_cache.push_back({tenantID.toStdString(), tenantID, {}, {}});
    m_next = m_cache.size();
}

JournalLineDecoder::Entry *JournalLineDecoder::entry(std::string_view utf8)
{
    // Long texts get no entry; callers then convert directly.
    if (utf8.size() > kCacheTextLimit)
        return nullptr;
    for (Entry &e : m_cache)
        if (e.utf8 == utf8)
            return &e;
    Entry fresh{std::string(utf8), toQString(utf8), {}, {}};
    if (m_cache.size() < kCacheEntries) {
        m_cache.push_back(std::move(fresh));
        return &m_cache.back();
    }
    // The first two entries, the configuration's ids, stay.
    Entry &slot = m_cache[m_next];
    slot = std::move(fresh);
    // Replacement goes round from m_next; after slot 63 it wraps to 2, so with m_next = 63 that
    // slot is replaced and the next new text goes into slot 2.
    m_next = m_next + 1 < kCacheEntries ? m_next + 1 : std::min<size_t>(2, kCacheEntries - 1);
    return &slot;
}

// A cached text hands out its stored QString, so equal values across lines share one string.
QString JournalLineDecoder::shared(std::string_view utf8)
{
    const Entry *e = entry(utf8);
    return e ? e->text : toQString(utf8);
}

JournalLineDecoder::Outcome JournalLineDecoder::decodeSimple(std::string_view line, WorkspaceEvent &out)
{
    Cursor c{line.data(), line.data() + line.size()};
    std::string scratch;
    // Keys and values use separate buffers so that a key's view survives reading its value.
    std::string keyScratch;
    std::string_view key, value;
    // One bit per required key; `seen` must hold all six for an event.
    enum Seen : unsigned { Id = 1, Timestamp = 2, App = 4, Tenant = 8, Kind = 16, Payload = 32 };
    unsigned seen = 0;
    // An empty object is left to the general path.
    if (!c.take('{') || c.peek('}'))
        return Outcome::General;
    do {
        if (!readString(c, keyScratch, key) || !c.take(':'))
            return Outcome::General;
        // The payload may only hold string values; a number, object or array goes to the general
        // path.
        if (key == "payload") {
            if (!c.take('{'))
                return Outcome::General;
            EventPayload payload;
            // An empty payload "{}" is accepted.
            if (!c.take('}')) {
                do {
                    std::string_view k;
                    if (!readString(c, keyScratch, k))
                        return Outcome::General;
                    Entry *name = entry(k);
                    if (!c.take(':') || !readString(c, scratch, value))
                        return Outcome::General;
                    // A key too long for the cache converts both texts directly.
                    if (!name) {
                        payload.insert(toQString(k), toQString(value));
                        continue;
                    }
                    // Each cached key remembers its last short value, so a key that repeats one
                    // value line after line converts it once; a long value bypasses this and
                    // leaves the remembered value unchanged.
                    if (value.size() <= kCacheTextLimit && name->lastValue != value) {
                        name->lastValue.assign(value);
                        name->lastValueText = toQString(value);
                    }
                    payload.insert(name->text,
                                   value.size() <= kCacheTextLimit ? name->lastValueText : toQString(value));
                } while (c.take(','));
                if (!c.take('}'))
                    return Outcome::General;
            }
            // A repeated "payload" key keeps the later one; other repeated keys likewise keep the
            // last value.
            out.payload = std::move(payload);
            seen |= Payload;
            continue;
        }
        // Every top-level value must be a string, including unknown keys, whose values are read
        // and ignored.
        if (!readString(c, scratch, value))
            return Outcome::General;
        if (key == "id") {
            out.id = toQString(value);
            seen |= Id;
        } else if (key == "timestamp") {
            // Consecutive lines with the same timestamp share one QString.
            if (value != m_lastTimestamp) {
                m_lastTimestamp.assign(value);
                m_lastTimestampText = toQString(value);
            }
            out.timestamp = m_lastTimestampText;
            seen |= Timestamp;
        } else if (key == "app_id") {
            out.appID = shared(value);
            seen |= App;
        } else if (key == "tenant_id") {
            out.tenantID = shared(value);
            seen |= Tenant;
        } else if (key == "kind") {
            out.kind = shared(value);
            seen |= Kind;
        }
    } while (c.take(','));
    if (!c.take('}'))
        return Outcome::General;
    // Only whitespace may follow the closing brace.
    c.skipSpace();
    if (c.p != c.end)
        return Outcome::General;
    // A well-formed object missing any of the six keys is NotRecord, which decode answers with
    // nothing without trying the general parser.
    return seen == (Id | Timestamp | App | Tenant | Kind | Payload) ? Outcome::Event : Outcome::NotRecord;
}

std::optional<WorkspaceEvent> JournalLineDecoder::decode(std::string_view line)
{
    WorkspaceEvent event;
    switch (decodeSimple(line, event)) {
    case Outcome::Event:
        return event;
    case Outcome::NotRecord:
        return std::nullopt;
    case Outcome::General:
        break;
    }
    // Everything the one-pass scan did not take is parsed in full.
    const auto json = json::tryParse(line);
    if (!json)
        return std::nullopt;
    return WorkspaceEvent::decode(*json);
}
