// Approvals and input requests of EventProjection: the gates that wait for the user.
#include "live/EventProjection.h"

#include "live/ListBounds.h"
#include "live/ReadPayload.h"
#include "live/StrictNumbers.h"

#include <algorithm>

namespace
{
bool isLowerHexDigest(const QString &text)
{
    // Only exactly 64 characters, each 0-9 or a-f, pass, so a revision written in upper-case hex
    // of the right length is still refused.
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

std::optional<QString> optionalText(const Json &object, std::string_view key)
{
    return json::string(object, key);
}

// Goes through ReadValue, so a missing key, a value that is not an array, or an array holding any
// non-string element gives an empty list, never a partial one.
QStringList textList(const Json &object, std::string_view key)
{
    const ReadValue value = ReadValue::of(object, key);
    return value.stringList();
}

bool waits(const EventProjection::Approval &approval)
{
    // An approval waits while it carries no decision: every live approval and every paused durable
    // record stay in this state.
    return !approval.decision;
}

void remember(QSet<QString> &refused, const QString &id)
{
    // Ids are recorded only while the set is below kMaxWaitingGates; past that, further refusals
    // go unrecorded, so a flood of requests cannot grow the set without bound.
    if (refused.size() < EventProjection::kMaxWaitingGates)
        refused.insert(id);
}

// A record field that may arrive as a value or as the JSON text of one; unparsable text counts as
// absent.
std::optional<Json> valueOrParsedText(const Json &record, std::string_view key)
{
    const auto it = record.find(key);
    if (it == record.end())
        return std::nullopt;
    // A string member is taken as JSON text and parsed, so a stored object text comes back as an
    // object; members of any other kind are returned unchanged.
    if (it->is_string())
        return json::tryParse(it->get_ref<const std::string &>());
    return *it;
}
} // namespace

// Only approve_brief gates can carry this proof: turnID must be non-empty, revision must be 64
// lower-case hex characters, round must read as an integer of at least 1, and there must be 1 to
// 64 acceptance criteria, none blank after trimming.
bool EventProjection::Approval::hasBriefProof() const
{
    if (tool != QLatin1StringView("approve_brief"))
        return false;
    if (!turnID || turnID->isEmpty())
        return false;
    if (!revision || !isLowerHexDigest(*revision))
        return false;
    if (!round || round->isEmpty())
        return false;
    const auto value = strictnumbers::signedInteger(*round);
    // A round of "0", or text that strictnumbers::signedInteger rejects, fails the proof.
    if (!value || *value < 1)
        return false;
    if (acceptanceCriteria.isEmpty() || acceptanceCriteria.size() > 64)
        return false;
    return std::none_of(acceptanceCriteria.begin(), acceptanceCriteria.end(),
                        [](const QString &criterion) { return criterion.trimmed().isEmpty(); });
}

EventProjection::Approval EventProjection::liveApproval(const ToolCall &call, const ReadValue &summary)
{
    Approval approval;
    approval.id = call.id;
    approval.toolUseID = call.id;
    approval.tool = call.tool;
    approval.sessionID = call.session;
    approval.summary = describe(summary);
    // Both id and toolUseID take the call's id, so resolveApproval and upsertApproval find this
    // gate under that one key.
    return approval; // never ready: only a pending record from the platform proves an approval
}

void EventProjection::upsertApproval(Approval approval)
{
    // Any earlier entry and any refusal for the same tool-use id go first, so an update replaces
    // the old one instead of duplicating it, and the count below sees only other gates.
    resolveApproval(approval.toolUseID);
    // A new waiting approval is refused once kMaxWaitingGates others already wait. Its id is
    // remembered instead. Decided approvals are never refused here.
    if (waits(approval) && std::count_if(approvals.cbegin(), approvals.cend(), waits) >= kMaxWaitingGates) {
        remember(m_refusedApprovals, approval.toolUseID);
        return;
    }
    approvals.append(std::move(approval));
    // Only decided approvals are trimmed, the oldest first, down to kMaxDecidedApprovals; waiting
    // ones keep their place and order.
    listbounds::keepNewestOf(approvals, kMaxDecidedApprovals, [](const Approval &a) { return !waits(a); });
}

void EventProjection::takeElicitation(Elicitation request)
{
    // This follows the same replace-then-bound order as upsertApproval, but every elicitation
    // counts against kMaxWaitingGates, since none is ever decided.
    resolveElicitation(request.requestID);
    if (elicitations.size() >= kMaxWaitingGates) {
        remember(m_refusedRequests, request.requestID);
        return;
    }
    elicitations.append(std::move(request));
}

void EventProjection::resolveApproval(const QString &toolUseID)
{
    approvals.removeIf([&](const Approval &approval) { return approval.toolUseID == toolUseID; });
    // Forgetting the refusal lets a later request with the same id be judged afresh.
    m_refusedApprovals.remove(toolUseID);
}

void EventProjection::resolveElicitation(const QString &requestID)
{
    elicitations.removeIf([&](const Elicitation &request) { return request.requestID == requestID; });
    m_refusedRequests.remove(requestID);
}

void EventProjection::replacePending(QList<Approval> approvalList, QList<Elicitation> elicitationList)
{
    // Both kinds are keyed by an id that is also their replacing key (tool-use id, request id).
    listbounds::keepLastOfEachKey(approvalList, [](const Approval &approval) { return approval.toolUseID; });
    // Duplicates collapse to their last occurrence before any bound is applied, so the caps count
    // distinct gates.
    listbounds::keepLastOfEachKey(elicitationList, [](const Elicitation &request) { return request.requestID; });
    // The sets are cleared before they are refilled, because remember stops adding once a set is
    // at its bound and stale ids would crowd out this snapshot's refusals.
    m_refusedApprovals.clear();
    m_refusedRequests.clear();
    // Waiting approvals past the oldest kMaxWaitingGates become refusals. With a cap of 2 and
    // waiting a, b, c, the gates a and b stay and c is refused.
    for (const Approval &refused : listbounds::keepOldestOf(approvalList, kMaxWaitingGates, waits))
        remember(m_refusedApprovals, refused.toolUseID);
    listbounds::keepNewestOf(approvalList, kMaxDecidedApprovals, [](const Approval &a) { return !waits(a); });
    // Every elicitation counts, so only the first kMaxWaitingGates stay and the rest are
    // remembered as refused.
    for (const Elicitation &refused :
         listbounds::keepOldestOf(elicitationList, kMaxWaitingGates, [](const Elicitation &) { return true; }))
        remember(m_refusedRequests, refused.requestID);
    approvals = std::move(approvalList);
    elicitations = std::move(elicitationList);
}

void EventProjection::clearPending()
{
    approvals.clear();
    elicitations.clear();
    m_refusedApprovals.clear();
    m_refusedRequests.clear();
    // Tool calls and their inputs go too, so after this no gate and no in-flight call survives.
    toolCalls.clear();
    m_toolInputs.clear();
}

std::optional<EventProjection::Approval> EventProjection::durableApproval(const Json &record, const QString &sessionID)
{
    const auto id = json::string(record, "id");
    const auto kind = json::string(record, "kind");
    // A record needs a non-empty id and the kind brief or deploy; anything else yields nothing.
    if (!id || id->isEmpty() || !kind || (*kind != QLatin1StringView("brief") && *kind != QLatin1StringView("deploy")))
        return std::nullopt;
    const ReadValue pausedValue = ReadValue::of(record, "paused");
    // Only a JSON boolean true pauses the record; the text "true" does not.
    const bool paused = pausedValue.isBoolean() && pausedValue.json->get<bool>();
    const auto decision = optionalText(record, "decision");
    const auto recordedAt = optionalText(record, "recordedAt");
    if (!paused) {
        // An absent decision compares unequal to both words, so it counts as undecided.
        const bool decided = decision == QLatin1StringView("approved") || decision == QLatin1StringView("declined");
        // An unpaused record must be settled: a record with kind brief and decision approved but
        // no recordedAt is dropped.
        if (!decided || !recordedAt || recordedAt->isEmpty())
            return std::nullopt;
    }

    Approval approval;
    approval.id = *id;
    approval.toolUseID = *id;
    approval.tool =
        *kind == QLatin1StringView("deploy") ? QStringLiteral("approve_deploy") : QStringLiteral("approve_brief");
    approval.sessionID = sessionID;
    approval.summary = optionalText(record, "summary").value_or(QString());
    approval.detail = textList(record, "detail");
    approval.acceptanceCriteria = textList(record, "acceptanceCriteria");
    approval.turnID = optionalText(record, "turnId");
    approval.revision = optionalText(record, "revision");
    approval.round = optionalText(record, "round");
    if (paused) {
        // A paused deploy is ready at once, while a paused brief is ready only when hasBriefProof
        // holds.
        approval.ready = approval.tool == QLatin1StringView("approve_deploy") || approval.hasBriefProof();
    } else {
        approval.decision = decision;
        approval.recordedAt = recordedAt;
    }
    return approval;
}

std::optional<EventProjection::Elicitation> EventProjection::elicitation(const QString &requestID, const Json &params,
                                                                         std::optional<Json> state,
                                                                         std::optional<QString> stateJSON)
{
    const auto mode = json::string(params, "mode");
    // Only the modes form and url are accepted; any other mode, or none, yields no request.
    if (!mode || (*mode != QLatin1StringView("form") && *mode != QLatin1StringView("url")))
        return std::nullopt;
    Elicitation request;
    request.id = requestID;
    request.requestID = requestID;
    request.mode = *mode;
    request.message = json::string(params, "message").value_or(QStringLiteral("Runtime requests input"));
    if (const auto schema = params.find("requestedSchema"); schema != params.end() && schema->is_object())
        request.schema = *schema;
    // Field names are the keys of an object-valued requestedSchema.properties, sorted so their
    // order does not depend on how the object stores them; without such a member, fields stay
    // empty.
    if (const auto properties = request.schema.find("properties");
        properties != request.schema.end() && properties->is_object()) {
        for (const auto &[name, unused] : properties->items())
            request.fields.append(json::toQString(name));
        std::sort(request.fields.begin(), request.fields.end());
    }
    request.requestState = std::move(state);
    request.requestStateJSON = std::move(stateJSON);
    request.url = json::string(params, "url");
    return request;
}

std::optional<EventProjection::Elicitation> EventProjection::pendingElicitation(const Json &record)
{
    const auto requestID = json::string(record, "requestId");
    if (!requestID)
        return std::nullopt;
    // params may be stored as an object or as its JSON text. Text that does not parse, or that
    // parses to something other than an object, drops the record.
    const auto params = valueOrParsedText(record, "params");
    if (!params || !params->is_object())
        return std::nullopt;
    const auto state = valueOrParsedText(record, "requestState");
    // requestState is passed twice: parsed, and as its original text when it was stored as a
    // string. That keeps the exact text next to the value.
    const auto stateText = json::string(record, "requestState");
    return elicitation(*requestID, *params, state, stateText);
}

void EventProjection::takeInputRequest(const ReadPayload &payload)
{
    const auto method = payload.value("method").string();
    if (!method)
        return;
    // elicitation/create queues a request through takeElicitation, and elicitation/complete
    // resolves one by requestId. Any other method is ignored, as is a create without a requestId
    // or without object params.
    if (*method == QLatin1StringView("elicitation/create")) {
        const auto requestID = payload.value("requestId").string();
        const ReadValue params = payload.value("params");
        if (!requestID || !params.isObject())
            return;
        std::optional<Json> state;
        if (const auto it = params.json->find("requestState"); it != params.json->end())
            state = *it;
        auto request =
            elicitation(*requestID, *params.json, std::move(state), json::string(*params.json, "requestStateJSON"));
        if (request)
            takeElicitation(*std::move(request));
    } else if (*method == QLatin1StringView("elicitation/complete")) {
        if (const auto requestID = payload.value("requestId").string())
            resolveElicitation(*requestID);
    }
}
