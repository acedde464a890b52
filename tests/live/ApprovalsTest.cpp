/*
 * Checks how EventProjection turns the platform's stored records and live events into approvals
 * and input requests. The two tables take one altered copy of a baseline record each, pass it
 * through durableApproval or pendingElicitation, and check only whether a gate comes out and
 * whether it is ready or which mode it has; the plain tests pin the fields that are carried over.
 * The live tests drive a single EventProjection through consume with event() frames in order,
 * because a delta, verify or tool_end acts on what an earlier tool_start announced. The last tests
 * hand replacePending whole lists and check that ids are de-duplicated and that the bounds on
 * waiting and decided gates hold.
 */
#include "LiveTestSupport.h"

#include "live/EventProjection.h"

#include <gtest/gtest.h>

#include <functional>

using livetest::event;

namespace
{
// Agent name carried by every live event here; running calls are keyed as agent plus ":" plus
// index, so a start without an index is found under kBuilder + ":0".
const QString kBuilder = QStringLiteral("tavrilo_builder");
// Sixty-four lowercase hexadecimal characters; the UpperCaseRevision and ShortRevision cases show
// that a revision of any other form leaves a brief not ready.
const char *kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The baseline every table case starts from, and unchanged it maps to a ready approval: paused,
// with a turn, a lowercase 64-hex revision, round "1" and two non-blank criteria. Each case alters
// one of these, so a failing case points at the one rule it breaks.
Json briefRecord()
{
    return Json{{"id", "ap-1"},       {"kind", "brief"},     {"summary", "Add login"},
                {"detail", {"d1"}},   {"paused", true},      {"acceptanceCriteria", {"works", "tested"}},
                {"turnId", "turn-1"}, {"revision", kDigest}, {"round", "1"}};
}

// One row of the approval table; name becomes the generated test's suffix through the naming
// lambda given to INSTANTIATE_TEST_SUITE_P.
struct RecordCase
{
    const char *name;
    // Edits the fresh copy of briefRecord in place, and may replace it whole, as the deploy case
    // does.
    std::function<void(Json &)> change;
    // Expected: nothing, or an approval that is ready or not.
    enum class Want { Nothing, Ready, NotReady } want;
};

// Has no members of its own; it only binds RecordCase as the parameter type for TEST_P.
class DurableApproval : public ::testing::TestWithParam<RecordCase>
{
};

// Whenever a gate comes out, it also checks that the session is the project id passed in and that
// the tool use id repeats the record's id.
TEST_P(DurableApproval, MapsRecord)
{
    Json record = briefRecord();
    GetParam().change(record);
    const auto approval = EventProjection::durableApproval(record, QStringLiteral("prj-1"));
    if (GetParam().want == RecordCase::Want::Nothing) {
        EXPECT_FALSE(approval);
        return;
    }
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->ready, GetParam().want == RecordCase::Want::Ready);
    EXPECT_EQ(approval->sessionID, QStringLiteral("prj-1"));
    EXPECT_EQ(approval->toolUseID, approval->id);
}

using W = RecordCase::Want;
// The round must be the text of a positive integer: "+2" passes, while "0", " 1", "1.0", a value
// too large to hold and the number 1 leave the brief not ready. Between 1 and 64 non-blank
// criteria are needed. A deploy record needs none of the brief's proof. An unknown kind, an empty
// id or paused given as text maps to nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, DurableApproval,
    ::testing::Values(
        RecordCase{"ProvenBriefIsReady", [](Json &) {}, W::Ready},
        RecordCase{"RoundZero", [](Json &r) { r["round"] = "0"; }, W::NotReady},
        RecordCase{"RoundWithPlusSign", [](Json &r) { r["round"] = "+2"; }, W::Ready},
        RecordCase{"RoundWithBlank", [](Json &r) { r["round"] = " 1"; }, W::NotReady},
        RecordCase{"RoundFraction", [](Json &r) { r["round"] = "1.0"; }, W::NotReady},
        RecordCase{"RoundOverflows", [](Json &r) { r["round"] = "99999999999999999999"; }, W::NotReady},
        RecordCase{"RoundAsNumber", [](Json &r) { r["round"] = 1; }, W::NotReady},
        RecordCase{"NoTurn", [](Json &r) { r.erase("turnId"); }, W::NotReady},
        RecordCase{"UpperCaseRevision", [](Json &r) { r["revision"] = QString::fromLatin1(kDigest).toUpper().toStdString(); },
                   W::NotReady},
        RecordCase{"ShortRevision", [](Json &r) { r["revision"] = "abc"; }, W::NotReady},
        RecordCase{"BlankCriterion", [](Json &r) { r["acceptanceCriteria"] = {"ok", " \n\t"}; }, W::NotReady},
        RecordCase{"NoCriteria", [](Json &r) { r["acceptanceCriteria"] = Json::array(); }, W::NotReady},
        RecordCase{"SixtyFourCriteria", [](Json &r) { r["acceptanceCriteria"] = Json(std::vector<std::string>(64, "c")); },
                   W::Ready},
        RecordCase{"SixtyFiveCriteria",
                   [](Json &r) { r["acceptanceCriteria"] = Json(std::vector<std::string>(65, "c")); }, W::NotReady},
        RecordCase{"DeployIsReadyWithoutProof", [](Json &r) { r = Json{{"id", "d"}, {"kind", "deploy"}, {"paused", true}}; },
                   W::Ready},
        RecordCase{"UnknownKind", [](Json &r) { r["kind"] = "merge"; }, W::Nothing},
        RecordCase{"EmptyId", [](Json &r) { r["id"] = ""; }, W::Nothing},
        RecordCase{"PausedAsTextIsNotPaused", [](Json &r) { r["paused"] = "true"; }, W::Nothing},
        RecordCase{"RecordedDecision",
                   [](Json &r) {
                       // Once a decision and its time are recorded, the record still maps, but as
                       // history that is not ready.
                       r["paused"] = false;
                       r["decision"] = "approved";
                       r["recordedAt"] = "2026-12-10T12:00:00Z";
                   },
                   W::NotReady},
        RecordCase{"DecisionWithoutTime",
                   [](Json &r) {
                       // A known decision with an empty recordedAt maps to nothing, not to an
                       // undated entry.
                       r["paused"] = false;
                       r["decision"] = "approved";
                       r["recordedAt"] = "";
                   },
                   W::Nothing},
        RecordCase{"UnknownDecision",
                   [](Json &r) {
                       // "maybe" is not a decision the mapping takes, so the record is dropped
                       // even though it has a time.
                       r["paused"] = false;
                       r["decision"] = "maybe";
                       r["recordedAt"] = "now";
                   },
                   W::Nothing}),
    [](const auto &info) { return std::string(info.param.name); });

// The tool name is "approve_" followed by the record's kind, and a record that is still paused
// carries no decision.
TEST(DurableApproval, CarriesTheRecordsFields)
{
    auto pending = EventProjection::durableApproval(briefRecord(), QStringLiteral("prj-1"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->tool, QStringLiteral("approve_brief"));
    EXPECT_EQ(pending->summary, QStringLiteral("Add login"));
    EXPECT_EQ(pending->detail, QStringList{"d1"});
    EXPECT_EQ(pending->turnID, QStringLiteral("turn-1"));
    EXPECT_EQ(pending->round, QStringLiteral("1"));
    EXPECT_FALSE(pending->decision);

    Json decided = briefRecord();
    decided["paused"] = false;
    decided["decision"] = "declined";
    decided["recordedAt"] = "t";
    // The kind is changed after the decision, showing that the tool name follows the kind whether
    // or not the gate is decided.
    decided["kind"] = "deploy";
    const auto recorded = EventProjection::durableApproval(decided, QStringLiteral("prj-1"));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->tool, QStringLiteral("approve_deploy"));
    EXPECT_EQ(recorded->decision, QStringLiteral("declined"));
    EXPECT_EQ(recorded->recordedAt, QStringLiteral("t"));
    EXPECT_FALSE(recorded->ready);
}

// One row of the pending-request table; wantMode holds the mode the request must have.
struct PendingCase
{
    const char *name;
    Json record;
    const char *wantMode; // nullptr: maps to nothing
};

class PendingElicitation : public ::testing::TestWithParam<PendingCase>
{
};

// For every request that maps, the generic id must equal requestID, so one lookup by id serves
// both kinds of gate.
TEST_P(PendingElicitation, MapsRecord)
{
    const auto request = EventProjection::pendingElicitation(GetParam().record);
    if (!GetParam().wantMode) {
        EXPECT_FALSE(request);
        return;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, QString::fromLatin1(GetParam().wantMode));
    EXPECT_EQ(request->requestID, request->id);
}

// params is taken either as an object or as JSON text that parses to an object; array text,
// unparsable text, a missing params, a requestId that is not text and a mode other than form or
// url all map to nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PendingElicitation,
    ::testing::Values(PendingCase{"ParamsObject", Json{{"requestId", "r"}, {"params", {{"mode", "form"}}}}, "form"},
                      PendingCase{"ParamsAsJsonText",
                                  Json{{"requestId", "r"}, {"params", R"({"mode":"url","url":"https://x"})"}}, "url"},
                      PendingCase{"ParamsAsArrayText", Json{{"requestId", "r"}, {"params", R"([{"mode":"form"}])"}},
                                  nullptr},
                      PendingCase{"ParamsUnparsableText", Json{{"requestId", "r"}, {"params", "{mode"}}, nullptr},
                      PendingCase{"NoParams", Json{{"requestId", "r"}}, nullptr},
                      PendingCase{"RequestIdNoText", Json{{"requestId", 7}, {"params", {{"mode", "form"}}}}, nullptr},
                      PendingCase{"UnknownMode", Json{{"requestId", "r"}, {"params", {{"mode", "voice"}}}}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// requestState arrives in three shapes. JSON text is parsed into requestState and its raw text is
// kept in requestStateJSON. A value is kept with no text. Text that does not parse is kept only as
// text, with requestState left empty.
TEST(PendingElicitation, StateArrivesAsValueOrText)
{
    const auto asText = EventProjection::pendingElicitation(
        Json{{"requestId", "r"}, {"params", {{"mode", "form"}}}, {"requestState", R"({"step":2})"}});
    ASSERT_TRUE(asText);
    EXPECT_EQ(asText->requestState, (Json{{"step", 2}}));
    EXPECT_EQ(asText->requestStateJSON, QStringLiteral(R"({"step":2})"));

    const auto asValue = EventProjection::pendingElicitation(
        Json{{"requestId", "r"}, {"params", {{"mode", "form"}}}, {"requestState", {{"step", 3}}}});
    ASSERT_TRUE(asValue);
    EXPECT_EQ(asValue->requestState, (Json{{"step", 3}}));
    EXPECT_FALSE(asValue->requestStateJSON);

    const auto unparsable = EventProjection::pendingElicitation(
        Json{{"requestId", "r"}, {"params", {{"mode", "form"}}}, {"requestState", "opaque-token"}});
    ASSERT_TRUE(unparsable);
    EXPECT_FALSE(unparsable->requestState);
    EXPECT_EQ(unparsable->requestStateJSON, QStringLiteral("opaque-token"));
}

// With no message, the default text is used; the field list holds the schema's property names in
// sorted order, so b, a, c comes out as a, b, c.
TEST(Elicitation, BuildsFromParams)
{
    const Json params = {{"mode", "form"},
                         {"requestedSchema", {{"type", "object"}, {"properties", {{"b", {}}, {"a", {}}, {"c", {}}}}}}};
    const auto request = EventProjection::elicitation(QStringLiteral("r1"), params, std::nullopt, std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->message, QStringLiteral("Runtime requests input"));
    EXPECT_EQ(request->fields, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(request->schema, params["requestedSchema"]);
    EXPECT_FALSE(request->url);

    // A requestedSchema that is not an object becomes an empty object with no fields, and the
    // state value passed in is kept as it is.
    const auto bare = EventProjection::elicitation(QStringLiteral("r2"),
                                                   Json{{"mode", "url"}, {"message", "Open"}, {"requestedSchema", "x"}},
                                                   Json(5), QStringLiteral("5"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->message, QStringLiteral("Open"));
    EXPECT_EQ(bare->schema, Json::object());
    EXPECT_TRUE(bare->fields.isEmpty());
    EXPECT_EQ(bare->requestState, Json(5));
}

// The live road: tool starts, streamed input, decisions and input requests in events.
TEST(LiveGates, ToolStartAnnouncesAnApprovalThatIsNeverReady)
{
    // A tool_start for an approve_ tool announces an approval; live announcements are never ready
    // and never carry brief proof, whatever their input says.
    EventProjection p;
    p.consume(event("tool_start", {{"agent", kBuilder},
                                   {"id", "tu1"},
                                   {"tool", "approve_brief"},
                                   {"runtimeSessionId", "rt"},
                                   {"input", R"({"summary":"first","reason":"r"})"}}));
    p.consume(event("tool_start", {{"agent", kBuilder}, {"index", "1"}, {"id", "tu2"}, {"tool", "approve_deploy"}}));
    // The same id under another index replaces the first announcement and moves to the end of the
    // list. Its summary now comes from the brief list, joined as "x, y", and with no session id of
    // its own its sessionID stays empty.
    p.consume(event(
        "tool_start",
        {{"agent", kBuilder}, {"index", "2"}, {"id", "tu1"}, {"tool", "approve_brief"}, {"brief", R"(["x","y"])"}}));
    ASSERT_EQ(p.approvals.size(), 2);
    EXPECT_EQ(p.approvals[0].toolUseID, QStringLiteral("tu2"));
    EXPECT_EQ(p.approvals[0].summary, QString::fromUtf8("\u2014"));
    EXPECT_EQ(p.approvals[1].toolUseID, QStringLiteral("tu1")); // the later one, at the end
    EXPECT_EQ(p.approvals[1].summary, QStringLiteral("x, y"));
    EXPECT_FALSE(p.approvals[1].sessionID);
    for (const auto &approval : p.approvals) {
        EXPECT_FALSE(approval.ready);
        EXPECT_FALSE(approval.hasBriefProof());
    }
}

// Input deltas add up in order; the summary changes only once the whole text parses as an object,
// and trailing blanks after the closing brace do not stop the parse.
TEST(LiveGates, StreamedInputUpdatesTheSummaryOnceItIsAnObject)
{
    EventProjection p;
    p.consume(
        event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_brief"}, {"sessionId", "rt"}}));
    p.consume(event("delta", {{"agent", kBuilder}, {"inputDelta", "{\"brief\":"}}));
    p.consume(event("delta", {{"agent", kBuilder}, {"inputDelta", "\"Build the page\""}}));
    ASSERT_EQ(p.approvals.size(), 1);
    EXPECT_EQ(p.approvals[0].summary, QString::fromUtf8("\u2014")); // not an object yet
    p.consume(event("delta", {{"agent", kBuilder}, {"inputDelta", "} "}}));
    ASSERT_EQ(p.approvals.size(), 1);
    EXPECT_EQ(p.approvals[0].summary, QStringLiteral("Build the page"));
    EXPECT_EQ(p.approvals[0].sessionID, QStringLiteral("rt"));
    EXPECT_FALSE(p.approvals[0].ready);
}

// The first delta leaves the stored input at 131067 characters: the filler plus the 11 characters
// of the opening text. The second delta's 17 characters are kept out of the stored call but still
// reach the approval. Its summary is "s" because summary is looked for before reason.
TEST(LiveGates, InputPastTheCapIsStillReadForTheApproval)
{
    EventProjection p;
    p.consume(event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_brief"}}));
    const QString filler(131072 - 16, QLatin1Char('x'));
    p.consume(event("delta", {{"agent", kBuilder}, {"inputDelta", "{\"reason\":\"" + filler}}));
    p.consume(event("delta", {{"agent", kBuilder}, {"inputDelta", "\",\"summary\":\"s\"}"}}));
    EXPECT_EQ(p.toolCalls.value(kBuilder + ":0").input.size(), 131072 - 16 + 11); // not stored past the cap
    ASSERT_EQ(p.approvals.size(), 1);
    EXPECT_EQ(p.approvals[0].summary, QStringLiteral("s")); // the first present of brief, summary, reason
}

// A verify with no decision keeps the gate; one with a decision removes it. A tool_end removes the
// gate named by its toolUseId or, without one, the gate of the call running at that agent and
// index. Only tool_end ends a call, so the call decided by verify stays in toolCalls.
TEST(LiveGates, VerifyDecisionAndToolEndResolve)
{
    EventProjection p;
    p.consume(event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_brief"}}));
    p.consume(event("tool_start", {{"agent", kBuilder}, {"index", "1"}, {"id", "tu2"}, {"tool", "approve_deploy"}}));
    p.consume(event("tool_start", {{"agent", kBuilder}, {"index", "2"}, {"id", "tu3"}, {"tool", "approve_deploy"}}));
    p.consume(event("verify", {{"toolUseId", "tu1"}})); // no decision: stays
    EXPECT_EQ(p.approvals.size(), 3);
    p.consume(event("verify", {{"toolUseId", "tu1"}, {"decision", "approved"}}));
    EXPECT_EQ(p.approvals.size(), 2);
    p.consume(event("tool_end", {{"agent", kBuilder}, {"index", "1"}, {"toolUseId", "tu2"}}));
    EXPECT_EQ(p.approvals.size(), 1);
    p.consume(event("tool_end", {{"agent", kBuilder}, {"index", "2"}})); // found through the running call
    EXPECT_TRUE(p.approvals.isEmpty());
    EXPECT_EQ(p.toolCalls.keys(), QStringList{kBuilder + ":0"}); // a decision ends no call
}

// Removal is by id alone and keeps the remaining gates in their order.
TEST(LiveGates, ResolveRemovesOnlyThatApproval)
{
    EventProjection p;
    const std::pair<const char *, const char *> calls[] = {{"a", "0"}, {"b", "1"}, {"c", "2"}};
    for (const auto &[id, index] : calls)
        p.consume(event("tool_start", {{"agent", kBuilder}, {"index", index}, {"id", id}, {"tool", "approve_deploy"}}));
    p.resolveApproval(QStringLiteral("b"));
    ASSERT_EQ(p.approvals.size(), 2);
    EXPECT_EQ(p.approvals[0].id, QStringLiteral("a"));
    EXPECT_EQ(p.approvals[1].id, QStringLiteral("c"));
}

// A create for a request id that already exists replaces it and moves it to the end, taking the
// new params whole, so r1 loses its earlier requestState. An unknown mode is ignored. The list
// shrinks through a complete hook and through resolveElicitation, and a done event clears what is
// left.
TEST(LiveGates, InputRequestsAreCreatedReplacedAndCompleted)
{
    EventProjection p;
    p.consume(event(
        "hook",
        {{"method", "elicitation/create"},
         {"requestId", "r1"},
         {"params", R"({"mode":"form","message":"Name?","requestState":{"k":1},"requestStateJSON":"{\"k\":1}"})"}}));
    p.consume(event(
        "hook", {{"method", "elicitation/create"}, {"requestId", "r2"}, {"params", R"({"mode":"url","url":"u"})"}}));
    p.consume(event(
        "hook",
        {{"method", "elicitation/create"}, {"requestId", "r1"}, {"params", R"({"mode":"form","message":"Again?"})"}}));
    p.consume(
        event("hook", {{"method", "elicitation/create"}, {"requestId", "r3"}, {"params", R"({"mode":"voice"})"}}));
    ASSERT_EQ(p.elicitations.size(), 2);
    EXPECT_EQ(p.elicitations[0].requestID, QStringLiteral("r2"));
    EXPECT_EQ(p.elicitations[0].url, QStringLiteral("u"));
    EXPECT_EQ(p.elicitations[1].message, QStringLiteral("Again?"));
    EXPECT_FALSE(p.elicitations[1].requestState);

    p.consume(event("hook", {{"method", "elicitation/create"},
                             {"requestId", "r4"},
                             {"params", R"({"mode":"form","requestState":{"k":1},"requestStateJSON":"{\"k\":1}"})"}}));
    ASSERT_EQ(p.elicitations.size(), 3);
    EXPECT_EQ(p.elicitations[2].requestState, (Json{{"k", 1}}));
    EXPECT_EQ(p.elicitations[2].requestStateJSON, QStringLiteral(R"({"k":1})"));

    p.consume(event("hook", {{"method", "elicitation/complete"}, {"requestId", "r2"}}));
    ASSERT_EQ(p.elicitations.size(), 2);
    p.resolveElicitation(QStringLiteral("r1"));
    ASSERT_EQ(p.elicitations.size(), 1);
    p.consume(event("done"));
    EXPECT_TRUE(p.elicitations.isEmpty());
}

// The platform's pending lists may name one gate twice: the window shows it once, with what the
// later record says, where that record stands.
TEST(PendingGates, OneEntryPerId)
{
    // Builds an approval from the ready baseline under a given id and summary; the dereference
    // relies on that baseline always mapping.
    const auto approval = [](const char *id, const char *summary) {
        Json record = briefRecord();
        record["id"] = id;
        record["summary"] = summary;
        return *EventProjection::durableApproval(record, QStringLiteral("prj-1"));
    };
    const auto request = [](const char *id, const char *message) {
        return *EventProjection::elicitation(QString::fromLatin1(id), Json{{"mode", "form"}, {"message", message}},
                                             std::nullopt, std::nullopt);
    };
    EventProjection p;
    p.replacePending({approval("a", "first"), approval("b", "other"), approval("a", "again")},
                     {request("r1", "first"), request("r1", "again"), request("r2", "other")});
    ASSERT_EQ(p.approvals.size(), 2);
    EXPECT_EQ(p.approvals[0].id, QStringLiteral("b"));
    EXPECT_EQ(p.approvals[1].summary, QStringLiteral("again"));
    ASSERT_EQ(p.elicitations.size(), 2);
    EXPECT_EQ(p.elicitations[0].message, QStringLiteral("again"));
    EXPECT_EQ(p.elicitations[1].requestID, QStringLiteral("r2"));
}

// A refresh never drops a gate the platform waits on for a newer one: past the bound the oldest
// waiting gates stay and the rest are counted; decided approvals are history, of which the newest
// stay. The next refresh counts again.
TEST(PendingGates, WaitingGatesOutrankTheBound)
{
    // Builds kWaiting + 3 waiting approvals w0 onwards, with decided approvals d0 onwards placed
    // after each of the first kMaxDecidedApprovals + 2 waiting ones. The list starts w0, d0, w1,
    // d1, w2, d2. Waiting gates past the bound are counted, not shown. The two oldest decided
    // ones, d0 and d1, are dropped, which leaves w0, w1, w2, d2 at the front.
    constexpr qsizetype kWaiting = EventProjection::kMaxWaitingGates;
    QList<EventProjection::Approval> approvals;
    QList<EventProjection::Elicitation> requests;
    for (qsizetype i = 0; i < kWaiting + 3; ++i) {
        Json record = briefRecord();
        record["id"] = "w" + std::to_string(i);
        approvals.append(*EventProjection::durableApproval(record, QStringLiteral("prj-1")));
        if (i < EventProjection::kMaxDecidedApprovals + 2) {
            // Decided ones between the waiting ones, where the platform lists them.
            Json decided = briefRecord();
            decided["id"] = "d" + std::to_string(i);
            decided["paused"] = false;
            decided["decision"] = "approved";
            decided["recordedAt"] = "2026-05-01T10:00:00Z";
            approvals.append(*EventProjection::durableApproval(decided, QStringLiteral("prj-1")));
        }
        requests.append(*EventProjection::elicitation(QStringLiteral("r%1").arg(i), Json{{"mode", "form"}},
                                                      std::nullopt, std::nullopt));
    }
    EventProjection p;
    p.replacePending(approvals, requests);

    QStringList waiting;
    QStringList decided;
    for (const EventProjection::Approval &approval : p.approvals)
        (approval.decision ? decided : waiting).append(approval.id);
    ASSERT_EQ(waiting.size(), kWaiting);
    EXPECT_EQ(waiting.front(), QStringLiteral("w0"));
    EXPECT_EQ(waiting.back(), QStringLiteral("w%1").arg(kWaiting - 1));
    ASSERT_EQ(decided.size(), EventProjection::kMaxDecidedApprovals);
    EXPECT_EQ(decided.front(), QStringLiteral("d2"));
    EXPECT_EQ(p.approvals.front().id, QStringLiteral("w0")) << "the list keeps the platform's order";
    EXPECT_EQ(p.approvals[1].id, QStringLiteral("w1"));
    EXPECT_EQ(p.approvals[2].id, QStringLiteral("w2"));
    EXPECT_EQ(p.approvals[3].id, QStringLiteral("d2"));
    EXPECT_EQ(p.approvalsBeyondLimit(), 3);
    ASSERT_EQ(p.elicitations.size(), kWaiting);
    EXPECT_EQ(p.elicitations.back().requestID, QStringLiteral("r%1").arg(kWaiting - 1));
    EXPECT_EQ(p.requestsBeyondLimit(), 3);

    // A refused gate that the platform resolves is no longer counted.
    p.resolveApproval(QStringLiteral("w%1").arg(kWaiting));
    p.resolveElicitation(QStringLiteral("r%1").arg(kWaiting + 2));
    EXPECT_EQ(p.approvalsBeyondLimit(), 2);
    EXPECT_EQ(p.requestsBeyondLimit(), 2);
    // A new list replaces the counts rather than adding to them: w0, d0, w1 and d1 fit within both
    // bounds, so nothing is counted beyond the limit.
    p.replacePending(approvals.mid(0, 4), requests.mid(0, 1));
    EXPECT_EQ(p.approvals.size(), 4);
    EXPECT_EQ(p.approvalsBeyondLimit(), 0);
    EXPECT_EQ(p.requestsBeyondLimit(), 0);
}
} // namespace
