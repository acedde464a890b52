/*
 * Payload values are read lazily. ReadPayload keeps pointers to each raw key and text, and value()
 * turns one of them into a ReadValue on first request. Arrays and objects come straight from the
 * source JSON object when one is given; other values are parsed from their text once, with the
 * result cached in the entry. ReadValue then answers type questions and yields text or string
 * lists, and text that did not parse is returned as a string.
 */
#include "live/ReadPayload.h"

#include <QLatin1StringView>

std::optional<QString> ReadValue::string() const
{
    // Raw text wins over JSON, so an unparsed payload value still reads as a string.
    if (text)
        return *text;
    if (json && json->is_string())
        return json::toQString(json->get_ref<const std::string &>());
    return std::nullopt;
}

bool ReadValue::isStringList() const
{
    if (!isArray())
        return false;
    for (const auto &element : *json)
        if (!element.is_string())
            return false;
    return true;
}

QStringList ReadValue::stringList() const
{
    QStringList out;
    if (!isStringList())
        return out;
    out.reserve(qsizetype(json->size()));
    for (const auto &element : *json)
        out.append(json::toQString(element.get_ref<const std::string &>()));
    return out;
}

ReadValue ReadValue::of(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    return ReadValue{&*it, nullptr};
}

ReadPayload::ReadPayload(const EventPayload &raw, const Json *object) : m_object(object && object->is_object() ? object : nullptr)
{
    m_entries.reserve(size_t(raw.size()));
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        m_entries.push_back(Entry{&it.key(), &it.value(), std::nullopt, false});
}

const ReadPayload::Entry *ReadPayload::find(std::string_view key) const
{
    // The scan is linear, and the wanted key's bytes are compared as Latin-1 characters.
    const QLatin1StringView wanted(key.data(), qsizetype(key.size()));
    for (const auto &entry : m_entries)
        if (*entry.key == wanted)
            return &entry;
    return nullptr;
}

const QString *ReadPayload::raw(std::string_view key) const
{
    const Entry *entry = find(key);
    return entry ? entry->value : nullptr;
}

ReadValue ReadPayload::value(std::string_view key) const
{
    const Entry *entry = find(key);
    if (!entry)
        return {};
    if (!entry->read && m_object) {
        // Only arrays and objects are taken from the source object, and the entry is not marked
        // read, so scalars are still parsed from their text.
        if (const auto it = m_object->find(key); it != m_object->end() && (it->is_object() || it->is_array()))
            return ReadValue{&*it, nullptr};
    }
    if (!entry->read) {
        // The parse result, or its absence, is cached. Entry's mutable members let const value()
        // fill it once.
        entry->parsed = readFragment(*entry->value);
        entry->read = true;
    }
    if (entry->parsed)
        return ReadValue{&*entry->parsed, nullptr};
    return ReadValue{nullptr, entry->value};
}

std::optional<Json> ReadPayload::readFragment(const QString &text)
{
    // A JSON document starts, after JSON white space, with one of these characters (or the byte
    // order mark the parser skips); anything else is plain text and needs no trip through the parser.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Leading JSON white space is skipped. Empty or all-white-space text leaves the loop
        // without break and goes to the parser.
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r')
            continue;
        const bool canStart = u == '{' || u == '[' || u == '"' || u == '-' || (u >= '0' && u <= '9') || u == 't' ||
                              u == 'f' || u == 'n' || u == 0xFEFF;
        if (!canStart)
            return std::nullopt;
        break;
    }
    return json::tryParse(text.toUtf8());
}
