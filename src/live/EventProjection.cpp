/*
 * Folds workspace events into the projection's fields one at a time. consume first filters each
 * event by turn, and passesTurnFilter may start a new turn through beginTurn, which clears the
 * per-turn state. It then applies the event's end and error flags, positions, reasoning, answers,
 * running tool calls and their streamed inputs, approvals, input requests and release checks.
 * Waiting gates are cleared on an error or a turn end. Reasoning, answers and tool inputs stay
 * bounded, and byte counts, cluster counts and scan state are kept so that each append costs in
 * proportion to what it adds.
 */
#include "live/EventProjection.h"

#include "core/GraphemeText.h"
#include "live/ListBounds.h"
#include "live/NativePresence.h"
#include "live/PayloadInput.h"
#include "live/ReadPayload.h"
#include "live/StrictNumbers.h"

#include <QRegularExpression>

#include <cmath>

namespace
{
// The owner used when a payload carries no "agent" text.
const QString kUnattributed = QStringLiteral("Unattributed");

bool isApprovalTool(const QString &tool)
{
    return tool == QLatin1StringView("approve_brief") || tool == QLatin1StringView("approve_deploy");
}

bool isTurnEnd(const QString &kind)
{
    return kind == QLatin1StringView("done") || kind == QLatin1StringView("turn_end") ||
           kind == QLatin1StringView("turn_completed");
}

bool isErrorCode(const QString &code)
{
    // Accepts 1 to 64 characters that are all upper-case ASCII letters or underscores:
    // "RATE_LIMIT" passes, while "rate_limit" and "E1" do not.
    if (code.isEmpty() || code.size() > 64)
        return false;
    for (const QChar c : code)
        if (!((c >= u'A' && c <= u'Z') || c == u'_'))
            return false;
    return true;
}

// The first of `keys` that reads as text.
std::optional<QString> firstText(const ReadPayload &payload, std::initializer_list<std::string_view> keys)
{
    // A key whose value is not text is passed over: with "id" 7 and "toolUseId" "t", the keys
    // {"id", "toolUseId"} give "t".
    for (const auto key : keys)
        if (auto text = payload.value(key).string())
            return text;
    return std::nullopt;
}

} // namespace

EventProjection::EventProjection(const QList<WorkspaceEvent> &events)
{
    for (const auto &event : events)
        consume(event);
}

bool EventProjection::passesTurnFilter(const WorkspaceEvent &event, const ReadPayload &payload)
{
    std::optional<QString> turn = payload.value("turnId").string();
    // An empty turn id counts as no turn id.
    if (turn && turn->isEmpty())
        turn.reset();
    // Only a metadata event carrying "teamBundle" can move the followed turn. The same id passes,
    // an id in recentTurnIDs is dropped, and any other id begins a new turn. Without an id the
    // event passes only while no turn is followed.
    if (event.kind == QLatin1StringView("metadata") && payload.raw("teamBundle")) {
        if (!turn)
            return !currentTurnID;
        if (turn == currentTurnID)
            return true;
        if (recentTurnIDs.contains(*turn))
            return false; // a turn seen before: stale
        beginTurn(*turn);
        return true;
    }
    // Until some turn is followed every event passes; after that an event must carry exactly that
    // turn's id.
    if (!currentTurnID)
        return true;
    return turn && *turn == *currentTurnID;
}

void EventProjection::beginTurn(const QString &turnID)
{
    currentTurnID = turnID;
    recentTurnIDs.append(turnID);
    // Bounded at kMaxRecentTurns, so an id that old is forgotten and could begin a turn again.
    if (recentTurnIDs.size() > kMaxRecentTurns)
        recentTurnIDs.removeFirst();
    // Every per-turn field is reset, while currentTurnID and recentTurnIDs carry across turns. The
    // reasoning byte counts are cleared together with `reasoning` so that the two stay in step.
    turnCompleted = false;
    latestErrorCode.reset();
    releaseAuthorized.reset();
    reviewerGrade.reset();
    positions.clear();
    reasoning.clear();
    responseOrder.clear();
    requiredRoles.clear();
    observedRoles.clear();
    approvals.clear();
    elicitations.clear();
    m_refusedApprovals.clear();
    m_refusedRequests.clear();
    responses.clear();
    evaluators.clear();
    evaluatorLabels.clear();
    evaluatorDetails.clear();
    toolCalls.clear();
    m_toolInputs.clear();
    responseBoundaryOwners.clear();
    m_responseClusters.clear();
    m_responsesCut.clear();
    m_reasoningBytes.clear();
    m_reasoningTotal = 0;
}

void EventProjection::consume(const WorkspaceEvent &event, const Json *payloadObject)
{
    const ReadPayload payload(event.payload, payloadObject);
    if (!passesTurnFilter(event, payload))
        return;
    const QString &kind = event.kind;

    bool appliedError = false;
    // Only "done" sets turnCompleted; "turn_end" and "turn_completed" clear the waiting gates but
    // leave the flag alone.
    if (kind == QLatin1StringView("done"))
        turnCompleted = true;
    if (kind == QLatin1StringView("error")) {
        const ReadValue final = payload.value("final");
        // An error counts unless "final" is the boolean false, so a missing or non-boolean "final"
        // is treated as final. A code that fails isErrorCode is stored as "UNKNOWN".
        if (!(final.isBoolean() && !final.json->get<bool>())) {
            turnCompleted = false;
            releaseAuthorized = false;
            QString code = payload.value("code").string().value_or(QString());
            latestErrorCode = isErrorCode(code) ? code : QStringLiteral("UNKNOWN");
            appliedError = true;
        }
    }

    const QString *rawAgent = payload.raw("agent");
    const QString &agent = rawAgent ? *rawAgent : kUnattributed;
    const std::optional<QString> session = firstText(payload, {"session_id", "sessionId", "runtimeSessionId"});
    const PayloadInput input(payload);

    // Positions are read from every event that passes the filter, whatever its kind.
    takePositions(event.id, agent, input, payload);

    // Free text (answers, reasoning, streamed tool input) is taken as it arrived: a chunk of it may
    // happen to read as JSON ("42", "\"quoted\"", "null") and must not be changed or dropped.
    if (kind == QLatin1StringView("reasoning"))
        if (const QString *text = payload.raw("text"))
            appendReasoning(*text);
    // A usage or tool_start event from a role marks that role's next text piece as a new
    // paragraph; appendResponse puts a blank line in front of it.
    if (kind == QLatin1StringView("usage") || kind == QLatin1StringView("tool_start"))
        if (NativePresence::isRole(agent))
            responseBoundaryOwners.insert(agent);
    if (kind == QLatin1StringView("text"))
        if (const QString *text = payload.raw("text"); text && !text->isEmpty() && NativePresence::isRole(agent))
            appendResponse(agent, *text);

    // A "content" list is read only when every element is an object. Each block either nests a
    // reasoningContent object or is itself typed "reasoningContent".
    if (const ReadValue content = payload.value("content"); content.isArray()) {
        const bool allObjects = std::all_of(content.json->begin(), content.json->end(),
                                            [](const Json &block) { return block.is_object(); });
        if (allObjects) {
            for (const Json &block : *content.json) {
                const auto nested = block.find("reasoningContent");
                if (nested != block.end() && nested->is_object())
                    appendReasoning(*nested);
                else if (json::string(block, "type") == QLatin1StringView("reasoningContent"))
                    appendReasoning(block);
            }
        }
    }
    if (const ReadValue nested = payload.value("reasoningContent"); nested.isObject())
        appendReasoning(*nested.json);

    const ReadValue index = payload.value("index");
    // The key pairs the agent with the event's index: agent "planner" with index 2 gives
    // "planner:2". A missing or non-numeric index gives ":0", so such calls of one agent share a
    // key.
    const QString key =
        agent + QLatin1Char(':') + (index.isNumber() ? strictnumbers::plainText(*index.json) : QStringLiteral("0"));

    // A tool_start under a key already in use replaces that call and drops its input progress. An
    // approval tool puts up its gate at once, with a summary taken from the event's input.
    if (kind == QLatin1StringView("tool_start")) {
        const auto id = firstText(payload, {"id", "toolUseId"});
        const auto tool = firstText(payload, {"tool", "name"});
        if (id && tool) {
            ToolCall call{*id, *tool, QByteArray(), session};
            toolCalls.insert(key, call);
            m_toolInputs.remove(key);
            if (isApprovalTool(*tool))
                upsertApproval(liveApproval(call, input.firstPresent({"brief", "summary", "reason"})));
        }
    }
    // Read for any kind of event; takeToolInput ignores it when no call runs under the key.
    if (const QString *delta = payload.raw("inputDelta"))
        takeToolInput(key, *delta);
    if (kind == QLatin1StringView("verify"))
        if (const auto toolUse = payload.value("toolUseId").string(); toolUse && payload.raw("decision"))
            resolveApproval(*toolUse);
    // The approval is resolved by the event's own id, or else by the id of the call running under
    // the key; then the call and its input progress are forgotten.
    if (kind == QLatin1StringView("tool_end")) {
        if (const auto id = firstText(payload, {"id", "toolUseId"})) {
            resolveApproval(*id);
        } else if (const auto call = toolCalls.constFind(key); call != toolCalls.constEnd()) {
            resolveApproval(call->id);
        }
        toolCalls.remove(key);
        m_toolInputs.remove(key);
    }
    takeInputRequest(payload);
    if (kind == QLatin1StringView("verify") || kind == QLatin1StringView("check_release"))
        takeRelease(payload, input);
    // Runs last, so a gate that this same event opened is cleared as well.
    if (appliedError || isTurnEnd(kind))
        clearPending();
}

void EventProjection::takePositions(const QString &eventID, const QString &agent, const PayloadInput &input,
                                    const ReadPayload &payload)
{
    // A position text replaces the agent's earlier position and moves it to the end; only the
    // newest kMaxPositions remain.
    if (const auto position = input.value("position").string()) {
        positions.removeIf([&](const Position &p) { return p.owner == agent; });
        positions.append(Position{eventID, agent, *position, describe(input.value("confidence")),
                                  describe(input.value("depends_on")), describe(input.value("conflicts_with"))});
        listbounds::keepNewest(positions, kMaxPositions);
    }
    const ReadValue reconciliation = payload.value("reconciliation");
    if (!reconciliation.isArray())
        return;
    for (const Json &entry : *reconciliation.json)
        if (!entry.is_object())
            return; // only a list of objects is walked
    // Each used entry replaces its owner's position and goes to the end: an owner's last entry
    // stands, in the order of the owners' last entries, after the positions of every other owner,
    // and the oldest go past the bound. So the list is read from its end, an owner's last entry
    // taken and its earlier ones passed over, until the bound is full: a list of a hundred thousand
    // owners costs the thousand it leaves (replaced one by one, ten thousand took a second).
    QList<Position> taken;
    QSet<QString> owners;
    const Json &list = *reconciliation.json;
    for (auto it = list.rbegin(); it != list.rend() && taken.size() < kMaxPositions; ++it) {
        const Json &entry = *it;
        const auto owner = json::string(entry, "owner");
        // An owner is recorded only once an entry of theirs is accepted, so an invalid later entry
        // does not hide an earlier valid one of the same owner.
        if (!owner || owners.contains(*owner))
            continue;
        const auto position = json::string(entry, "position");
        const ReadValue confidence = ReadValue::of(entry, "confidence");
        const ReadValue dependsOn = ReadValue::of(entry, "depends_on");
        const ReadValue conflictsWith = ReadValue::of(entry, "conflicts_with");
        // An entry needs a position text, a numeric confidence and string lists for depends_on and
        // conflicts_with. The confidence must be finite and between 0 and 1: 0.7 passes, while 1.5
        // and NaN do not.
        if (entry.empty() || !position || !confidence.isNumber() || !dependsOn.isStringList() ||
            !conflictsWith.isStringList())
            continue;
        const double value = confidence.json->get<double>();
        if (!std::isfinite(value) || value < 0 || value > 1)
            continue;
        owners.insert(*owner);
        // The id joins the event id and the owner, so positions taken from one event stay
        // distinct.
        taken.append(Position{eventID + QLatin1Char(':') + *owner, *owner, *position,
                              strictnumbers::plainText(*confidence.json), describe(dependsOn),
                              describe(conflictsWith)});
    }
    if (taken.isEmpty())
        return;
    // Restores list order: for entries [A1, B, A2] the walk takes A2 and then B, and the reversal
    // gives B, A2.
    std::reverse(taken.begin(), taken.end());
    positions.removeIf([&](const Position &p) { return owners.contains(p.owner); });
    positions.append(std::move(taken));
    listbounds::keepNewest(positions, kMaxPositions);
}

void EventProjection::appendReasoning(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_reasoningBytes.size() != reasoning.size()) {
        // The list was changed from outside: count it again.
        m_reasoningBytes.clear();
        m_reasoningTotal = 0;
        for (const QString &block : std::as_const(reasoning)) {
            m_reasoningBytes.append(graphemes::utf8Length(block));
            m_reasoningTotal += m_reasoningBytes.back();
        }
    }
    reasoning.append(text);
    m_reasoningBytes.append(graphemes::utf8Length(text));
    m_reasoningTotal += m_reasoningBytes.back();
    // The oldest blocks go until both bounds hold. A single block larger than kMaxReasoningBytes
    // goes too: adding 200000 bytes leaves the list empty.
    while (!reasoning.isEmpty() && (reasoning.size() > kMaxReasoningBlocks || m_reasoningTotal > kMaxReasoningBytes)) {
        reasoning.removeFirst();
        m_reasoningTotal -= m_reasoningBytes.takeFirst();
    }
}

void EventProjection::appendReasoning(const Json &object)
{
    // The text of a nested reasoningText object is preferred; when that object has no text, the
    // object's own "text" is used.
    const auto nested = object.find("reasoningText");
    if (nested != object.end() && nested->is_object()) {
        if (const auto text = json::string(*nested, "text")) {
            appendReasoning(*text);
            return;
        }
    }
    if (const auto text = json::string(object, "text"))
        appendReasoning(*text);
}

void EventProjection::appendResponse(const QString &agent, const QString &text)
{
    QString &stored = responses[agent];
    // The boundary mark is used up here, even when no blank line gets written.
    const bool boundary = responseBoundaryOwners.remove(agent);
    const auto counted = m_responseClusters.constFind(agent);
    // The stored cluster count is reused only while the answer still has the length it was counted
    // at; otherwise -1 is passed instead.
    const qsizetype clusters =
        counted != m_responseClusters.constEnd() && counted->length == stored.size() ? counted->clusters : -1;
    static const graphemes::Tail tail(kMaxResponseCharacters);
    qsizetype kept = 0;
    // A blank line goes only between pieces, never before an agent's first piece.
    const bool separated = boundary && !stored.isEmpty();
    const qsizetype whole = stored.size() + text.size() + (separated ? 2 : 0);
    if (separated)
        kept = tail.append(stored, clusters, QString(QStringLiteral("\n\n") + text));
    else
        kept = tail.append(stored, clusters, text);
    // A stored answer shorter than the joined length means the tail dropped its start. For
    // example, 10 stored characters, a 5-character piece and a boundary give 17; anything shorter
    // is marked as cut.
    if (stored.size() < whole)
        m_responsesCut.insert(agent);
    m_responseClusters.insert(agent, Counted{stored.size(), kept});
    // Moves the agent to the end of responseOrder, as the last one to write.
    responseOrder.removeOne(agent);
    responseOrder.append(agent);
}

void EventProjection::takeToolInput(const QString &key, const QString &delta)
{
    const auto call = toolCalls.find(key);
    if (call == toolCalls.end())
        return;
    ToolInputProgress &progress = m_toolInputs[key];
    // Once a piece did not fit, the stored input ends there: a later, smaller piece appended
    // after the refused one would splice a text the agent never sent.
    if (progress.cut)
        return;
    const QByteArray bytes = delta.toUtf8();
    // The cap counts UTF-8 bytes: with 131000 bytes stored, a 100-byte piece would exceed 131072,
    // so it is refused and the input is marked cut.
    const bool fits = call->input.size() + bytes.size() <= kMaxToolInputBytes;
    if (fits)
        call->input.append(bytes);
    else
        progress.cut = true;

    // Only an approval needs its input as a value, and only once the input can be a whole object:
    // the scan follows it piece by piece, so a long input costs time in its length, not in its
    // square. The piece that did not fit is looked at on a copy of the scan.
    if (!isApprovalTool(call->tool))
        return;
    const bool wasClosed = progress.scan.state() == StreamedObjectScan::State::Closed;
    // The scan is advanced on a copy and kept only when the piece was stored, so a refused piece
    // does not move the stored progress.
    StreamedObjectScan scan = progress.scan;
    const auto state = scan.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (fits)
        progress.scan = scan;
    if (state != StreamedObjectScan::State::Closed)
        return;
    if (!wasClosed) {
        // Closed by this piece: parse once. Later pieces can only add white space, which changes
        // nothing the parser sees.
        const auto parsed = json::tryParse(fits ? call->input : call->input + bytes);
        progress.isObject = parsed && parsed->is_object();
        progress.summary.reset();
        if (progress.isObject) {
            // The first of these keys that is present is kept, whatever type its value has.
            for (const char *name : {"brief", "summary", "reason"}) {
                if (const auto it = parsed->find(name); it != parsed->end()) {
                    progress.summary = *it;
                    break;
                }
            }
        }
    }
    // Once the input reads as an object, each later piece refreshes the approval from the current
    // call.
    if (progress.isObject)
        upsertApproval(liveApproval(*call, progress.summary ? ReadValue{&*progress.summary, nullptr} : ReadValue{}));
}

QString EventProjection::describe(const ReadValue &value)
{
    // A string list gives "a, b" and an empty one gives "None"; text is returned as it is; a
    // number gives its plain text; anything else gives an em dash.
    if (value.isStringList()) {
        const QStringList texts = value.stringList();
        return texts.isEmpty() ? QStringLiteral("None") : texts.join(QStringLiteral(", "));
    }
    if (auto text = value.string())
        return *std::move(text);
    if (value.isNumber())
        return strictnumbers::plainText(*value.json);
    return QStringLiteral("\u2014");
}

QString EventProjection::responseExcerpt(const QString &agent, qsizetype limit) const
{
    const QString stored = responses.value(agent);
    // A negative limit is treated as 0.
    limit = std::max<qsizetype>(limit, 0);

    // Fenced blocks out, each from one ``` to the next, across lines; an unclosed fence stays.
    QString text;
    text.reserve(stored.size());
    const QLatin1StringView fence("```");
    qsizetype from = 0;
    for (;;) {
        // "a```x```b" gives "ab". A fence with no closing one stops the search and is kept with
        // everything after it: "a```x" stays unchanged.
        const qsizetype open = stored.indexOf(fence, from);
        const qsizetype close = open < 0 ? -1 : stored.indexOf(fence, open + 3);
        if (close < 0) {
            text.append(QStringView(stored).sliced(from));
            break;
        }
        text.append(QStringView(stored).sliced(from, open - from));
        from = close + 3;
    }

    static const QRegularExpression memberName(QStringLiteral("^\"[^\"]+\"\\s*:"));
    QStringList kept;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        qsizetype b = 0;
        qsizetype e = line.size();
        // Only spaces and tabs are trimmed for the tests below. Kept lines keep their own white
        // space and are joined with single spaces.
        while (b < e && (line[b] == u' ' || line[b] == u'\t'))
            ++b;
        while (e > b && (line[e - 1] == u' ' || line[e - 1] == u'\t'))
            --e;
        const QStringView trimmed = line.sliced(b, e - b);
        if (trimmed.isEmpty() || trimmed == u"{" || trimmed == u"}" || trimmed == u"[" || trimmed == u"]")
            continue;
        // Drops lines that begin with a quoted name and a colon, such as "\"id\": 3,".
        if (memberName.match(trimmed).hasMatch())
            continue;
        kept.append(line.toString());
    }
    const QString joined = kept.join(QLatin1Char(' ')).trimmed();
    if (joined.isEmpty())
        return stored.isEmpty() ? QString() : QStringLiteral("Technical detail available in Full update.");

    // Only the clusters shown are segmented: the answer's start when the turn is over, its end while
    // it streams, whatever the length of the rest.
    const auto isSpaceAt = [&](qsizetype offset) { return joined.at(offset).isSpace(); };
    if (turnCompleted) {
        // Asks for limit + 1 boundaries, read here as cluster end offsets: at most `limit` of them
        // means the whole text fits.
        const auto cuts = graphemes::firstBoundaries(joined, limit + 1);
        if (qsizetype(cuts.size()) <= limit)
            return joined;
        const qsizetype end = limit == 0 ? 0 : cuts[size_t(limit - 1)];
        // Cut before the last white-space character among the first `limit` ones.
        qsizetype cut = end;
        // Searches back from the last cluster shown for one that starts with white space. With
        // limit 3, "ab cd" has ends [1,2,3,4]: end is 3, the cluster starting at 2 is the space,
        // and the result is "ab …".
        for (qsizetype i = limit - 1; i >= 0; --i) {
            const qsizetype start = i == 0 ? 0 : cuts[size_t(i - 1)];
            if (isSpaceAt(start)) {
                cut = start;
                break;
            }
        }
        return joined.first(cut).trimmed() + QStringLiteral(" \u2026");
    }
    // The start of each of the last `limit` clusters, the first of them first.
    const auto starts = graphemes::lastBoundaries(joined, limit);
    if (starts.front() == 0)
        return joined;
    // The cut falls at the earliest white-space start among the last clusters, so the shown tail
    // begins on a word; with none, it falls at the first of those clusters. With limit 3, "ab cd"
    // has starts [2,3,4], and the result is "… cd".
    qsizetype cut = starts.front();
    for (qsizetype i = 0; i < limit; ++i) {
        if (isSpaceAt(starts[size_t(i)])) {
            cut = starts[size_t(i)];
            break;
        }
    }
    return QStringLiteral("\u2026 ") + joined.sliced(cut).trimmed();
}
