/*
 * Turns workspace events into the journal's short rows, a headline and a one-line detail each.
 * make reads an event's fields from the best source it has: the frame's own payload, parsed under
 * a size cap, or else the event's string payload. Only tool names, statuses and role ids from
 * fixed lists reach the detail, along with character and token counts. Rows::block shows the
 * newest events first. It keeps the entry made for each shown event id and makes it again only
 * when that event's kind or payload changed.
 */
#include "ui/gates/NativeJournalPresentation.h"

#include "core/GraphemeText.h"
#include "core/Json.h"
#include "live/NativePresence.h"
#include "ui/shared/GadgetList.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace
{
// Maps each journal kind to its title. An unlisted kind gets an empty title, and make treats that
// as unknown.
const QHash<QString, QString> &titles()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("plan"), QStringLiteral("Plan update")},
        {QStringLiteral("usage"), QStringLiteral("Usage update")},
        {QStringLiteral("metadata"), QStringLiteral("Session metadata")},
        {QStringLiteral("text"), QStringLiteral("Text update")},
        {QStringLiteral("reasoning"), QStringLiteral("Reasoning update")},
        {QStringLiteral("tool_start"), QStringLiteral("Tool started")},
        {QStringLiteral("tool_end"), QStringLiteral("Tool finished")},
        {QStringLiteral("project_call"), QStringLiteral("Project request")},
        {QStringLiteral("project_result"), QStringLiteral("Project result")},
        {QStringLiteral("browser_live_view"), QStringLiteral("Browser view updated")},
        {QStringLiteral("screenshot"), QStringLiteral("Browser screenshot")},
        {QStringLiteral("hook"), QStringLiteral("Operator gate")},
        {QStringLiteral("check_release"), QStringLiteral("Release checks")},
        {QStringLiteral("session.frame.fragment"), QStringLiteral("Frame fragment")},
        {QStringLiteral("done"), QStringLiteral("Turn completed")},
        {QStringLiteral("error"), QStringLiteral("Session error")},
        {QStringLiteral("verify"), QStringLiteral("Verification update")},
        {QStringLiteral("handoff"), QStringLiteral("Specialist handoff")},
        {QStringLiteral("round"), QStringLiteral("Round update")},
        {QStringLiteral("approval"), QStringLiteral("Approval update")},
        {QStringLiteral("control"), QStringLiteral("Run control")},
        {QStringLiteral("workspace.connected"), QStringLiteral("Workspace connected")},
    };
    return table;
}

// Only these tool names ever reach a row's detail; any other value is dropped.
const QSet<QString> &tools()
{
    static const QSet<QString> set{
        QStringLiteral("read_file"),      QStringLiteral("list_directory"), QStringLiteral("search"),
        QStringLiteral("write_file"),     QStringLiteral("edit_file"),      QStringLiteral("approve_brief"),
        QStringLiteral("approve_deploy"), QStringLiteral("check_release"),  QStringLiteral("verify_build"),
        QStringLiteral("grade_review"),
    };
    return set;
}

// Only these statuses ever reach a row's detail; any other value is dropped.
const QSet<QString> &statuses()
{
    static const QSet<QString> set{
        QStringLiteral("running"), QStringLiteral("paused"),   QStringLiteral("stopped"),  QStringLiteral("completed"),
        QStringLiteral("failed"),  QStringLiteral("working"),  QStringLiteral("idle"),     QStringLiteral("ready"),
        QStringLiteral("success"), QStringLiteral("approved"), QStringLiteral("declined"), QStringLiteral("cancelled"),
    };
    return set;
}

// A JSON object read from `text`, or nothing when the text is longer than the parsing cap, is no
// JSON or is not an object. The size is measured before converting, so an oversized text costs no
// copy.
std::optional<Json> smallObject(QStringView text)
{
    // A code unit is at least a byte in UTF-8: a longer text is not even measured.
    if (text.size() > NativeJournalPresentation::kMaxParsedBytes ||
        graphemes::utf8Length(text) > NativeJournalPresentation::kMaxParsedBytes)
        return std::nullopt;
    // The text is converted to UTF-8 only after it passes both caps; text that does not parse
    // yields nothing.
    std::optional<Json> parsed = json::tryParse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

std::optional<QString> stringAt(const Json &object, const char *key)
{
    return json::string(object, key);
}

// A token count worth showing: a JSON number (not a boolean, not text), finite, whole, 0 to 1e9.
std::optional<qint64> tokenCount(const Json &usage, const char *key)
{
    const auto it = usage.find(key);
    if (it == usage.end() || !it->is_number())
        return std::nullopt;
    // An unsigned count cannot be negative, so only the upper cap needs checking.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value <= std::uint64_t(NativeJournalPresentation::kMaxTokens) ? std::optional<qint64>(qint64(value))
                                                                             : std::nullopt;
    }
    // A signed integer is checked at both ends, so -1 is dropped.
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value >= 0 && value <= qint64(NativeJournalPresentation::kMaxTokens) ? std::optional<qint64>(value)
                                                                                    : std::nullopt;
    }
    // A floating value counts only when it is whole: 12.0 gives 12, while 12.5, NaN and infinity
    // are dropped.
    const double value = it->get<double>();
    if (!std::isfinite(value) || value < 0 || value > NativeJournalPresentation::kMaxTokens ||
        value != std::floor(value))
        return std::nullopt;
    return qint64(value);
}

// What the entry reads its fields from: the frame's own payload object (parsed from at most
// kMaxParsedBytes), or else the event's payload of strings as it stands, never converted: its text
// may be megabytes long.
class InnerPayload
{
public:
    // Owns a parsed object. Every lookup then goes to m_object, because m_strings stays null.
    explicit InnerPayload(Json object) : m_object(std::move(object)) {}
    // Keeps only pointers to the event's strings and precomputed counts, so both must outlive this
    // object.
    InnerPayload(const EventPayload &strings, const QMap<QString, qsizetype> &wholeCharacters)
        : m_strings(&strings), m_wholeCharacters(&wholeCharacters)
    {}

    std::optional<QString> string(const char *key) const
    {
        if (!m_strings)
            return json::string(m_object, key);
        const auto it = m_strings->constFind(QLatin1StringView(key));
        return it == m_strings->cend() ? std::nullopt : std::optional<QString>(*it);
    }
    // The value at `key` when it is a string and one of `words`: a long value is not looked up.
    std::optional<QString> word(const char *key, const QSet<QString> &words) const
    {
        std::optional<QString> value = string(key);
        // The length is tested before the set lookup, so a very long value costs no hashing.
        if (!value || value->size() > kLongestWord || !words.contains(*value))
            return std::nullopt;
        return value;
    }
    bool hasString(const char *key) const
    {
        // Every value in the string payload is a string, so the key being present is enough.
        if (m_strings)
            return m_strings->contains(QLatin1StringView(key));
        const auto it = m_object.find(key);
        return it != m_object.end() && it->is_string();
    }
    // User-perceived characters of the string at `key`; nothing when there is none.
    std::optional<qsizetype> characters(const char *key) const
    {
        if (m_strings) {
            const auto it = m_strings->constFind(QLatin1StringView(key));
            if (it == m_strings->cend())
                return std::nullopt;
            // A count given in wholeCharacters for this key is used first; the string held is
            // counted only when none is given.
            return m_wholeCharacters->value(it.key(), graphemes::count(*it));
        }
        const auto it = m_object.find(key);
        if (it == m_object.end() || !it->is_string())
            return std::nullopt;
        return graphemes::count(json::toQString(it->get_ref<const std::string &>()));
    }
    // The usage counters: the "usage" object, else the payload itself. A payload of strings has
    // no number to count.
    const Json *usage() const
    {
        if (m_strings)
            return nullptr;
        const auto it = m_object.find("usage");
        // Without a "usage" object the payload's own top level is searched, so {"inputTokens":5}
        // still counts.
        return it != m_object.end() && it->is_object() ? &*it : &m_object;
    }

private:
    // Longer than any listed tool name, status or role id.
    static constexpr qsizetype kLongestWord = 64;

    Json m_object;
    const EventPayload *m_strings = nullptr;
    const QMap<QString, qsizetype> *m_wholeCharacters = nullptr;
};

InnerPayload innerPayload(const Json &frame, const EventPayload &payload,
                          const QMap<QString, qsizetype> &wholeCharacters)
{
    // The sources are tried in order: a string payload that parses to an object, then a payload
    // that is already an object, then the event's strings. A string too long to parse falls
    // through to the event's strings.
    const auto framePayload = frame.find("payload");
    if (framePayload != frame.end() && framePayload->is_string())
        if (std::optional<Json> object = smallObject(json::toQString(framePayload->get_ref<const std::string &>())))
            return InnerPayload(std::move(*object));
    if (framePayload != frame.end() && framePayload->is_object())
        return InnerPayload(*framePayload);
    return InnerPayload(payload, wholeCharacters);
}
} // namespace

QString NativeJournalPresentation::title(const QString &kind)
{
    // Returns an empty string for an unlisted kind.
    return titles().value(kind);
}

NativeJournalPresentation::Entry NativeJournalPresentation::make(const QString &kind, const EventPayload &payload,
                                                                const QMap<QString, qsizetype> &wholeCharacters)
{
    static const QString sessionFrame = QStringLiteral("session.frame");

    // The frame starts as an empty object, so for other kinds or an unreadable frame every lookup
    // in it finds nothing.
    Json frame = Json::object();
    if (kind == sessionFrame)
        if (const auto text = payload.constFind(QStringLiteral("frame")); text != payload.cend())
            if (std::optional<Json> object = smallObject(*text))
                frame = std::move(*object);

    // A kind inside the frame overrides the event's kind.
    const QString effectiveKind = stringAt(frame, "kind").value_or(kind);
    const QString kindTitle = title(effectiveKind);
    Entry entry;
    // A listed kind is headlined by its own id, and its title opens the detail: "tool_start" gives
    // the headline "tool_start" and the detail "Tool started · …". An unlisted kind's text never
    // shows.
    entry.headline = kindTitle.isEmpty() ? QStringLiteral("Journal update") : effectiveKind;

    const InnerPayload inner = innerPayload(frame, payload, wholeCharacters);

    QStringList lines;
    if (!kindTitle.isEmpty())
        lines.append(kindTitle);
    else if (effectiveKind == sessionFrame)
        lines.append(QStringLiteral("Large frame content omitted"));
    else
        lines.append(QStringLiteral("No displayable frame metadata"));

    // A frame's own agent decides: when it is no role, the payload's agent is not asked instead.
    const std::optional<QString> agent =
        frame.contains("agent") && frame["agent"].is_string() ? stringAt(frame, "agent") : inner.string("agent");
    // Only a value NativePresence accepts as a role is shown.
    if (agent && NativePresence::isRole(*agent))
        lines.append(*agent);

    // The tool is read from "tool" when that key holds a string, else from "name".
    if (const std::optional<QString> tool = inner.word(inner.hasString("tool") ? "tool" : "name", tools()))
        lines.append(*tool);

    if (const std::optional<QString> status = inner.word("status", statuses()))
        lines.append(*status);

    // Characters are counted only for text and reasoning kinds, giving a line such as "42
    // characters".
    if (effectiveKind == QLatin1StringView("text") || effectiveKind == QLatin1StringView("reasoning"))
        if (const std::optional<qsizetype> characters = inner.characters("text"))
            lines.append(QStringLiteral("%1 characters").arg(*characters));

    static const std::pair<const char *, const char *> counters[] = {{"inputTokens", "input"},
                                                                     {"outputTokens", "output"}};
    // An event read from its string payload has no usage, so it never shows token lines.
    if (const Json *usage = inner.usage())
        for (const auto &[key, word] : counters)
            if (const std::optional<qint64> count = tokenCount(*usage, key))
                lines.append(QStringLiteral("%1 %2 tokens").arg(*count).arg(QLatin1StringView(word)));

    // For example, the lines "Usage update", "120 input tokens" and "30 output tokens" join into
    // one detail.
    entry.detail = detail(lines);
    return entry;
}

QString NativeJournalPresentation::detail(const QStringList &lines)
{
    // Joins the lines with " · " and cuts the result to kMaxDetailCharacters user-perceived
    // characters.
    return graphemes::first(lines.join(QStringLiteral(" · ")), kMaxDetailCharacters);
}

JournalBlock NativeJournalPresentation::block(const QList<WorkspaceEvent> &events)
{
    // Uses a fresh Rows with nothing kept, so every shown entry is made again.
    return Rows().block(events);
}

JournalBlock NativeJournalPresentation::Rows::block(const QList<WorkspaceEvent> &events)
{
    JournalBlock block;
    // The count text uses the number actually shown, so three events give "Last 3 deltas".
    const qsizetype shown = std::min(events.size(), kShownRows);
    block.countText = QStringLiteral("Last %1 deltas · No cloud evidence inferred").arg(shown);
    QHash<QString, Made> made;
    // Walks from the newest event back, at most kShownRows of them; with no events the loop does
    // not run.
    for (qsizetype i = events.size() - 1; i >= events.size() - shown; --i) {
        const WorkspaceEvent &event = events[i];
        auto kept = m_made.find(event.id);
        // An event with the same id, kind and payload reuses its entry; otherwise its entry is
        // made again and replaces the old one.
        if (kept == m_made.end() || kept->kind != event.kind || kept->payload != event.payload)
            kept = m_made.insert(event.id,
                                 {event.kind, event.payload, make(event.kind, event.payload, event.wholeCharacters)});
        block.rows.append({event.id, kept->entry.headline, kept->entry.detail});
        made.insert(event.id, *kept);
    }
    // Only the ids shown this time stay cached, so events that fell out of view are let go.
    m_made = std::move(made);
    return block;
}

QVariantList JournalBlock::rowValues() const
{
    // Turns the rows into a variant list that QML can read.
    return gadgetList(rows);
}
