/*
 * Tests EventProjection, which folds a sequence of WorkspaceEvent values into per-agent answers,
 * turn state, positions, reasoning blocks, tool calls and waiting approval or elicitation gates.
 * Table cases list events and a check; one parameterized test builds a projection from the whole
 * list through the constructor and runs the check on the final state. Other tests call consume one
 * event at a time to probe each bound and what happens at its edge. Order matters throughout: a
 * metadata event with both team bundle and turn id starts a turn, and from then on events are
 * filtered by their turnId.
 */
#include "LiveTestSupport.h"

#include "core/GraphemeText.h"
#include "live/EventProjection.h"
#include "live/NativePresence.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using livetest::event;
using livetest::u8;

namespace
{
// Agent names the projection accepts as roles; TextOfAnAgentOutsideTheRolesIsIgnored shows that
// text from any other name is dropped, so cases that expect answers or positions use these two.
const QString kBuilder = QStringLiteral("tavrilo_builder");
const QString kReviewer = QStringLiteral("tavrilo_reviewer");

// Builds the event that starts a turn. MetadataWithoutTeamBundleBeginsNothing shows a turnId alone
// starts nothing, so the team bundle must be in the same payload.
WorkspaceEvent begin(const QString &turn)
{
    return event("metadata", {{"teamBundle", QStringLiteral("tavrilo-team")}, {"turnId", turn}});
}

// Takes the event by value and stamps a turnId on the copy, so the same event(...) expression can
// be tagged for different turns; insert overwrites any turnId already present.
WorkspaceEvent inTurn(WorkspaceEvent e, const QString &turn)
{
    e.payload.insert(QStringLiteral("turnId"), turn);
    return e;
}

// One table row: name becomes the test name through caseName and PrintTo, events are folded in
// list order, and check asserts on the projection left after the last event.
struct Case
{
    const char *name;
    std::vector<WorkspaceEvent> events;
    std::function<void(const EventProjection &)> check;
};

// gtest finds this overload by argument-dependent lookup and prints the case name on failure,
// instead of a raw byte dump of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Empty fixture that exists only to carry the Case parameter for TEST_P.
class EventProjectionTable : public ::testing::TestWithParam<Case>
{
};

// Exercises the constructor path rather than consume, so both entry points are covered by the
// table as a whole.
TEST_P(EventProjectionTable, FoldsEvents)
{
    const auto &events = GetParam().events;
    // Uses QList's iterator-range constructor to copy the std::vector, because the constructor
    // takes a QList.
    const EventProjection projection(QList<WorkspaceEvent>(events.begin(), events.end()));
    GetParam().check(projection);
}

// gtest appends this to the instantiation prefix, for example
// TurnFilter/EventProjectionTable.FoldsEvents/QuotedTurnIdReadsAsText, so every name must be
// unique and made only of letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// The turn filter: which events a projection takes once it follows a turn.
INSTANTIATE_TEST_SUITE_P(
    TurnFilter, EventProjectionTable,
    ::testing::Values(
        Case{"WithoutTurnEveryEventApplies",
             {event("text", {{"agent", kBuilder}, {"text", "hi"}}), event("done")},
             [](const EventProjection &p) {
                 // With no turn begun, nothing is filtered: the text lands in the builder's
                 // answer, done completes the turn, and currentTurnID stays unset.
                 EXPECT_EQ(p.responses.value(kBuilder), QStringLiteral("hi"));
                 EXPECT_TRUE(p.turnCompleted);
                 EXPECT_FALSE(p.currentTurnID);
             }},
        Case{"MetadataWithoutTeamBundleBeginsNothing",
             {event("metadata", {{"turnId", "t1"}})},
             [](const EventProjection &p) { EXPECT_FALSE(p.currentTurnID); }},
        Case{"EventWithoutTurnIgnoredOnceTurnBegan",
             {begin("t1"), event("done"), event("text", {{"agent", kBuilder}, {"text", "x"}})},
             [](const EventProjection &p) {
                 // Once t1 has begun, a done and a text without any turnId are both dropped, so
                 // completion and answers stay untouched.
                 EXPECT_EQ(p.currentTurnID, QStringLiteral("t1"));
                 EXPECT_FALSE(p.turnCompleted);
                 EXPECT_TRUE(p.responses.isEmpty());
             }},
        Case{"TeamBundleWithoutTurnIgnoredOnceTurnBegan",
             {begin("t1"), event("metadata", {{"teamBundle", "b"}, {"reasoningContent", R"({"text":"r"})"}})},
             [](const EventProjection &p) { EXPECT_TRUE(p.reasoning.isEmpty()); }},
        Case{"EventOfAnotherTurnIgnored",
             {begin("t1"), inTurn(event("done"), "t2"), inTurn(event("reasoning", {{"text", "kept"}}), "t1")},
             [](const EventProjection &p) {
                 // The done tagged t2 is dropped while t1 is current, so only the reasoning tagged
                 // t1 counts.
                 EXPECT_FALSE(p.turnCompleted);
                 EXPECT_EQ(p.reasoning, QStringList{"kept"});
             }},
        Case{"TurnIdThatIsNoTextIsAbsent",
             {begin("t1"), inTurn(event("done"), "5"), inTurn(event("done"), "")},
             [](const EventProjection &p) { EXPECT_FALSE(p.turnCompleted); }},
        Case{"QuotedTurnIdReadsAsText",
             {begin("t1"), inTurn(event("done"), "\"t1\"")},
             [](const EventProjection &p) { EXPECT_TRUE(p.turnCompleted); }},
        Case{"StaleTurnCannotBeginAgain",
             {begin("t1"), begin("t2"), begin("t1"), inTurn(event("done"), "t1")},
             [](const EventProjection &p) {
                 // Sequence traced: t1 begins, t2 replaces it, the second begin of t1 is refused
                 // because t1 is still in recentTurnIDs, and the done tagged t1 is then filtered
                 // out since t2 is current.
                 EXPECT_EQ(p.currentTurnID, QStringLiteral("t2"));
                 // The refused begin adds no duplicate, so the list keeps one entry per turn in
                 // the order the turns first began.
                 EXPECT_EQ(p.recentTurnIDs, (QStringList{"t1", "t2"}));
                 EXPECT_FALSE(p.turnCompleted);
             }},
        Case{"NewTurnClearsTheLastOne",
             {begin("t1"), inTurn(event("error", {{"code", "ITERATION_CAP"}}), "t1"),
              inTurn(event("reasoning", {{"text", "old"}}), "t1"),
              inTurn(event("check_release", {{"released", "true"}, {"checks", R"({"build-green":true})"}}), "t1"),
              begin("t2")},
             [](const EventProjection &p) {
                 // Beginning t2 resets what t1 set: error code, release state, reasoning and
                 // evaluators, while the turn history keeps both ids.
                 EXPECT_EQ(p.currentTurnID, QStringLiteral("t2"));
                 EXPECT_FALSE(p.latestErrorCode);
                 EXPECT_FALSE(p.releaseAuthorized);
                 EXPECT_TRUE(p.reasoning.isEmpty());
                 EXPECT_TRUE(p.evaluators.isEmpty());
                 EXPECT_EQ(p.recentTurnIDs.size(), 2);
             }}),
    caseName);

// Folds 1025 begins, t0 through t1024, one more than the history holds, so the oldest id falls
// out.
TEST(EventProjectionTurns, RemembersTheLast1024Turns)
{
    EventProjection p;
    for (int i = 0; i <= 1024; ++i)
        p.consume(begin(QStringLiteral("t%1").arg(i)));
    // The 1025th begin pushed t0 out, leaving t1 at the front of the 1024 kept ids.
    ASSERT_EQ(p.recentTurnIDs.size(), 1024);
    EXPECT_EQ(p.recentTurnIDs.front(), QStringLiteral("t1"));
    EXPECT_EQ(p.currentTurnID, QStringLiteral("t1024"));
    p.consume(begin(QStringLiteral("t1"))); // still remembered: stale
    EXPECT_EQ(p.currentTurnID, QStringLiteral("t1024"));
    p.consume(begin(QStringLiteral("t0"))); // forgotten: begins again
    EXPECT_EQ(p.currentTurnID, QStringLiteral("t0"));
    // The forgotten t0 is appended at the back as the newest, and the size stays at 1024, so t1
    // has been pushed out in turn.
    EXPECT_EQ(p.recentTurnIDs.back(), QStringLiteral("t0"));
    EXPECT_EQ(p.recentTurnIDs.size(), 1024);
}

// Errors, turn ends, positions, answers, reasoning and tool calls.
INSTANTIATE_TEST_SUITE_P(
    Steps, EventProjectionTable,
    ::testing::Values(
        Case{"ErrorSetsCodeAndWithdrawsRelease",
             {event("check_release", {{"released", "true"}}), event("error", {{"code", "DELIVERY_HELD"}})},
             [](const EventProjection &p) {
                 // The code is taken as given because it is upper case and within the length
                 // bound; the following cases show lower case, numeric or over-long codes all
                 // become UNKNOWN.
                 EXPECT_EQ(p.latestErrorCode, QStringLiteral("DELIVERY_HELD"));
                 EXPECT_EQ(p.releaseAuthorized, false);
             }},
        Case{"ErrorCodeInLowerCaseIsUnknown",
             {event("error", {{"code", "delivery_held"}})},
             [](const EventProjection &p) { EXPECT_EQ(p.latestErrorCode, QStringLiteral("UNKNOWN")); }},
        Case{"ErrorCodeMissingOrNoTextIsUnknown",
             {event("error", {{"code", "42"}})},
             [](const EventProjection &p) { EXPECT_EQ(p.latestErrorCode, QStringLiteral("UNKNOWN")); }},
        Case{"ErrorCodeLongerThan64IsUnknown",
             {event("error", {{"code", QString(65, QLatin1Char('A'))}})},
             [](const EventProjection &p) { EXPECT_EQ(p.latestErrorCode, QStringLiteral("UNKNOWN")); }},
        Case{"ErrorNotFinalKeepsTurnAndGates",
             {event("check_release", {{"released", "true"}}), event("done"),
              event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_deploy"}}),
              event("error", {{"code", "X"}, {"final", "false"}, {"position", "still here"}})},
             [](const EventProjection &p) {
                 // With final given as the text false, the error changes nothing that depends on
                 // its kind: completion, release and the waiting approval all stay, and no code is
                 // recorded.
                 EXPECT_TRUE(p.turnCompleted);
                 EXPECT_FALSE(p.latestErrorCode);
                 EXPECT_EQ(p.releaseAuthorized, true);
                 EXPECT_EQ(p.approvals.size(), 1);
                 ASSERT_EQ(p.positions.size(), 1); // kind-independent steps still run
                 // The error carries no agent, so its position is filed under the Unattributed
                 // owner, the same fallback tool calls use.
                 EXPECT_EQ(p.positions[0].owner, QStringLiteral("Unattributed"));
             }},
        Case{"ErrorFinalTextTrueClearsGates",
             {event("done"), event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_deploy"}}),
              event("error", {{"final", "true"}})},
             [](const EventProjection &p) {
                 // A final flag given as the text true ends the turn as a failure: completion is
                 // withdrawn and every waiting gate and open tool call is cleared.
                 EXPECT_FALSE(p.turnCompleted);
                 EXPECT_TRUE(p.approvals.isEmpty());
                 EXPECT_TRUE(p.toolCalls.isEmpty());
             }},
        Case{"TurnEndClearsGatesWithoutCompleting",
             {event("tool_start", {{"agent", kBuilder}, {"id", "tu1"}, {"tool", "approve_brief"}}), event("turn_end")},
             [](const EventProjection &p) {
                 // turn_end clears gates like a final error but, unlike done, does not mark the
                 // turn completed.
                 EXPECT_FALSE(p.turnCompleted);
                 EXPECT_TRUE(p.approvals.isEmpty());
                 EXPECT_TRUE(p.toolCalls.isEmpty());
             }},
        Case{"PositionFromInputObject",
             {event("position", {{"agent", kBuilder},
                                 {"input", R"({"position":"Ship it","confidence":0.75,"depends_on":["a","b"]})"}})},
             [](const EventProjection &p) {
                 // The position comes from the JSON in the input field; the numeric confidence
                 // 0.75 is shown as text and the depends_on array is joined with a comma and
                 // space.
                 ASSERT_EQ(p.positions.size(), 1);
                 const auto &pos = p.positions[0];
                 EXPECT_EQ(pos.owner, kBuilder);
                 EXPECT_EQ(pos.position, QStringLiteral("Ship it"));
                 EXPECT_EQ(pos.confidence, QStringLiteral("0.75"));
                 EXPECT_EQ(pos.dependsOn, QStringLiteral("a, b"));
                 // A conflicts_with that is absent shows an em dash, while an empty array shows
                 // None, as the next case checks.
                 EXPECT_EQ(pos.conflictsWith, u8("\u2014"));
             }},
        Case{"PositionFromArgumentsThenPayload",
             {event("position", {{"agent", kBuilder}, {"arguments", R"({"position":"A","conflicts_with":[]})"}}),
              event("position", {{"agent", kReviewer}, {"position", "B"}, {"confidence", "high"}})},
             [](const EventProjection &p) {
                 // The arguments field is parsed like input; when neither is present the position
                 // and confidence come straight from payload fields, and confidence may then be
                 // free text such as high.
                 ASSERT_EQ(p.positions.size(), 2);
                 EXPECT_EQ(p.positions[0].conflictsWith, QStringLiteral("None"));
                 EXPECT_EQ(p.positions[1].position, QStringLiteral("B"));
                 EXPECT_EQ(p.positions[1].confidence, QStringLiteral("high"));
             }},
        Case{"PositionReplacesTheOwnersLast",
             {event("position", {{"agent", kBuilder}, {"position", "first"}}),
              event("position", {{"agent", kReviewer}, {"position", "other"}}),
              event("position", {{"agent", kBuilder}, {"position", "second"}})},
             [](const EventProjection &p) {
                 // The builder's second position removes its first and is appended at the end, so
                 // the reviewer moves to the front and the list keeps one entry per owner.
                 ASSERT_EQ(p.positions.size(), 2);
                 EXPECT_EQ(p.positions[0].owner, kReviewer);
                 EXPECT_EQ(p.positions[1].position, QStringLiteral("second"));
             }},
        Case{"ReconciliationKeepsOnlyBoundedEntries",
             {event("reconcile",
                    {{"reconciliation",
                      R"([{"owner":"a","position":"p1","confidence":1.0,"depends_on":[],"conflicts_with":["b"]},
                          {"owner":"b","position":"p2","confidence":1.01,"depends_on":[],"conflicts_with":[]},
                          {"owner":"c","position":"p3","confidence":-0.1,"depends_on":[],"conflicts_with":[]},
                          {"owner":"d","position":"p4","confidence":"0.5","depends_on":[],"conflicts_with":[]},
                          {"owner":"e","position":"p5","confidence":0.5,"conflicts_with":[]},
                          {"owner":"f","position":"p6","confidence":0,"depends_on":["x"],"conflicts_with":[]}])"}})},
             [](const EventProjection &p) {
                 // Only entries with a numeric confidence in 0 to 1 and both arrays present
                 // survive: b is above 1, c below 0, d has a string confidence and e lacks
                 // depends_on, so a and f remain.
                 ASSERT_EQ(p.positions.size(), 2);
                 EXPECT_EQ(p.positions[0].owner, QStringLiteral("a"));
                 EXPECT_TRUE(p.positions[0].id.endsWith(QStringLiteral(":a")));
                 // Confidence 1.0 is formatted as 1 and an empty depends_on as None, in the same
                 // way as positions built from single events.
                 EXPECT_EQ(p.positions[0].confidence, QStringLiteral("1"));
                 EXPECT_EQ(p.positions[0].dependsOn, QStringLiteral("None"));
                 EXPECT_EQ(p.positions[1].owner, QStringLiteral("f"));
                 EXPECT_EQ(p.positions[1].confidence, QStringLiteral("0"));
             }},
        Case{"ReconciliationOwnerTwiceStandsWithItsLastEntry",
             {event("position", {{"agent", kBuilder}, {"position", "mine"}}),
              event("position", {{"agent", kReviewer}, {"position", "kept"}}),
              event("reconcile", {{"reconciliation",
                                   R"([{"owner":"a","position":"p1","confidence":1,"depends_on":[],"conflicts_with":[]},
                          {"owner":"tavrilo_builder","position":"p2","confidence":1,"depends_on":[],"conflicts_with":[]},
                          {"owner":"a","position":"p3","confidence":1,"depends_on":[],"conflicts_with":[]}])"}})},
             // As if each entry in turn replaced its owner's position and went to the end.
             [](const EventProjection &p) {
                 // Trace: [builder mine, reviewer kept], then a p1 is appended, builder p2
                 // replaces mine and goes last, a p3 replaces p1 and goes last, giving [kept,
                 // builder p2, a p3].
                 ASSERT_EQ(p.positions.size(), 3);
                 EXPECT_EQ(p.positions[0].position, QStringLiteral("kept"));
                 EXPECT_EQ(p.positions[1].owner, kBuilder);
                 EXPECT_EQ(p.positions[1].position, QStringLiteral("p2"));
                 EXPECT_EQ(p.positions[2].owner, QStringLiteral("a"));
                 EXPECT_EQ(p.positions[2].position, QStringLiteral("p3"));
             }},
        Case{"ReconciliationOwnersLastUsableEntryStands",
             {event("reconcile", {{"reconciliation",
                                   R"([{"owner":"a","position":"p1","confidence":1,"depends_on":[],"conflicts_with":[]},
                          {"owner":"b","position":"p2","confidence":1,"depends_on":[],"conflicts_with":[]},
                          {"owner":"a","position":"p3","confidence":2,"depends_on":[],"conflicts_with":[]}])"}})},
             [](const EventProjection &p) {
                 // The second entry for a has confidence 2 and is dropped, so a's earlier usable
                 // p1 stands and keeps its place before b.
                 ASSERT_EQ(p.positions.size(), 2);
                 EXPECT_EQ(p.positions[0].position, QStringLiteral("p1"));
                 EXPECT_EQ(p.positions[1].position, QStringLiteral("p2"));
             }},
        Case{"ReconciliationWithANonObjectIsSkipped",
             {event("reconcile",
                    {{"reconciliation",
                      R"([{"owner":"a","position":"p","confidence":1,"depends_on":[],"conflicts_with":[]},3])"}})},
             [](const EventProjection &p) { EXPECT_TRUE(p.positions.isEmpty()); }},
        Case{"TextJoinsDirectlyWithoutBoundary",
             {event("text", {{"agent", kBuilder}, {"text", "Hello "}}),
              event("text", {{"agent", kBuilder}, {"text", "world"}})},
             [](const EventProjection &p) { EXPECT_EQ(p.responses.value(kBuilder), QStringLiteral("Hello world")); }},
        Case{"TextAfterUsageStartsAParagraph",
             {event("usage", {{"agent", kBuilder}}), event("text", {{"agent", kBuilder}, {"text", "One"}}),
              event("tool_start", {{"agent", kBuilder}}), event("text", {{"agent", kBuilder}, {"text", "Two"}}),
              event("text", {{"agent", kBuilder}, {"text", "Three"}})},
             [](const EventProjection &p) {
                 // usage and tool_start each mark a boundary for the agent; the blank-line
                 // separator is only inserted when text already exists, so One gets none, Two gets
                 // one, and Three joins directly.
                 EXPECT_EQ(p.responses.value(kBuilder), QStringLiteral("One\n\nTwoThree"));
                 // A boundary is used up by the first text that follows it, so no marker remains
                 // afterwards.
                 EXPECT_TRUE(p.responseBoundaryOwners.isEmpty());
             }},
        Case{"TextOfAnAgentOutsideTheRolesIsIgnored",
             {event("text", {{"agent", "someone"}, {"text", "x"}}), event("text", {{"text", "y"}})},
             [](const EventProjection &p) {
                 // Text from an unknown agent or from no agent leaves both the answer map and the
                 // order list untouched.
                 EXPECT_TRUE(p.responses.isEmpty());
                 EXPECT_TRUE(p.responseOrder.isEmpty());
             }},
        Case{"ResponseOrderPutsTheLastWriterLast",
             {event("text", {{"agent", kBuilder}, {"text", "a"}}), event("text", {{"agent", kReviewer}, {"text", "b"}}),
              event("text", {{"agent", kBuilder}, {"text", "c"}})},
             [](const EventProjection &p) {
                 // The builder's second chunk moves it behind the reviewer, so order follows each
                 // agent's latest write rather than its first.
                 EXPECT_EQ(p.responseOrder, (QStringList{kReviewer, kBuilder}));
             }},
        // A streamed chunk is free text even when it happens to read as JSON.
        Case{"TextChunksThatReadAsJsonStayVerbatim",
             {event("text", {{"agent", kBuilder}, {"text", "He said "}}),
              event("text", {{"agent", kBuilder}, {"text", "\"yes\""}}),
              event("text", {{"agent", kBuilder}, {"text", " "}}), event("text", {{"agent", kBuilder}, {"text", "42"}}),
              event("text", {{"agent", kBuilder}, {"text", "null"}})},
             [](const EventProjection &p) {
                 // Quotes, 42 and null stay as written, unlike turnId, which
                 // QuotedTurnIdReadsAsText shows is read as the text inside JSON quotes.
                 EXPECT_EQ(p.responses.value(kBuilder), QStringLiteral("He said \"yes\" 42null"));
             }},
        Case{"ReasoningFromEveryShape",
             {event("reasoning", {{"text", "plain"}}), event("reasoning", {{"text", ""}}),
              event("model", {{"content", R"([{"reasoningContent":{"reasoningText":{"text":"nested"}}},
                                             {"type":"reasoningContent","text":"typed"},
                                             {"type":"text","text":"not reasoning"}])"}}),
              event("model", {{"reasoningContent", R"({"text":"own"})"}})},
             [](const EventProjection &p) {
                 // Shapes traced: a plain reasoning text, the nested
                 // reasoningContent.reasoningText.text path, a block typed reasoningContent, and a
                 // model event's own reasoningContent field; the empty text and the block typed
                 // text add nothing.
                 EXPECT_EQ(p.reasoning, (QStringList{"plain", "nested", "typed", "own"}));
             }},
        Case{"IndexTextReadAsNumber",
             {event("tool_start", {{"agent", kBuilder}, {"index", "2"}, {"id", "a"}, {"tool", "project_read"}}),
              event("tool_start",
                    {{"agent", kBuilder}, {"index", "\"3\""}, {"toolUseId", "b"}, {"name", "project_list"}}),
              event("tool_start", {{"id", "c"}, {"tool", "project_search"}, {"session_id", "rt-1"}})},
             [](const EventProjection &p) {
                 // Calls are keyed by agent and index: 2 is read as a number, while the JSON
                 // string 3 is no number and falls back to 0, and toolUseId and name stand in for
                 // id and tool.
                 ASSERT_EQ(p.toolCalls.size(), 3);
                 EXPECT_EQ(p.toolCalls.value(kBuilder + ":2").id, QStringLiteral("a"));
                 EXPECT_EQ(p.toolCalls.value(kBuilder + ":0").tool, QStringLiteral("project_list"));
                 // The third call has no agent, so it is keyed Unattributed:0 and takes its
                 // session from session_id.
                 EXPECT_EQ(p.toolCalls.value("Unattributed:0").session, QStringLiteral("rt-1"));
             }},
        Case{"ToolStartWithoutToolIsNotKept",
             {event("tool_start", {{"agent", kBuilder}, {"id", "a"}})},
             [](const EventProjection &p) { EXPECT_TRUE(p.toolCalls.isEmpty()); }},
        Case{"ToolInputAccumulatesVerbatim",
             {event("tool_start", {{"agent", kBuilder}, {"id", "a"}, {"tool", "project_write"}}),
              event("tool_delta", {{"agent", kBuilder}, {"inputDelta", "{\"path\":"}}),
              event("tool_delta", {{"agent", kBuilder}, {"inputDelta", "\"a.txt\""}}),
              event("tool_delta", {{"agent", kBuilder}, {"inputDelta", ",\"n\":"}}),
              event("tool_delta", {{"agent", kBuilder}, {"inputDelta", "1"}}),
              event("tool_delta", {{"agent", kBuilder}, {"inputDelta", "}"}}),
              event("tool_delta", {{"agent", kReviewer}, {"inputDelta", "ignored: no call"}})},
             [](const EventProjection &p) {
                 // Deltas carry no index, so they go to the builder's call at index 0 and are
                 // appended byte for byte; the reviewer has no open call, so its delta is dropped.
                 EXPECT_EQ(p.toolCalls.value(kBuilder + ":0").input, QByteArray(R"({"path":"a.txt","n":1})"));
             }},
        Case{"ToolEndRemovesTheCall",
             {event("tool_start", {{"agent", kBuilder}, {"id", "a"}, {"tool", "project_read"}}),
              event("tool_end", {{"agent", kBuilder}})},
             [](const EventProjection &p) { EXPECT_TRUE(p.toolCalls.isEmpty()); }}),
    caseName);

// Positions are one per owner, but owners are what the platform names: more than the bound in one
// event keep the newest, and a later position of an owner that was pushed out comes back at the end.
TEST(EventProjectionCaps, PositionsKeepTheNewestOwners)
{
    // Five hundred owners more than the bound, all in one reconcile event, so the first five
    // hundred are pushed out in turn.
    constexpr int kOwners = int(EventProjection::kMaxPositions) + 500;
    Json entries = Json::array();
    for (int i = 0; i < kOwners; ++i)
        entries.push_back({{"owner", "owner-" + std::to_string(i)},
                           {"position", "p"},
                           {"confidence", 0.5},
                           {"depends_on", Json::array()},
                           {"conflicts_with", Json::array()}});
    EventProjection p;
    p.consume(event("reconcile", {{"reconciliation", QString::fromStdString(entries.dump())}}));
    ASSERT_EQ(p.positions.size(), EventProjection::kMaxPositions);
    // Owners 0 to 499 were pushed out oldest first, so owner-500 is now the oldest kept.
    EXPECT_EQ(p.positions.front().owner, QStringLiteral("owner-500"));
    EXPECT_EQ(p.positions.back().owner, QStringLiteral("owner-%1").arg(kOwners - 1));
    // owner-0 was pushed out earlier, so its new position is appended as a fresh entry and pushes
    // out the current oldest, owner-500.
    p.consume(event("position", {{"agent", "owner-0"}, {"position", "back"}}));
    ASSERT_EQ(p.positions.size(), EventProjection::kMaxPositions);
    EXPECT_EQ(p.positions.front().owner, QStringLiteral("owner-501"));
    EXPECT_EQ(p.positions.back().position, QStringLiteral("back"));
}

// Gates are cleared at each turn end, but within a turn the platform decides how many there are.
// It waits on every one of them, so none is dropped for a newer one: past the bound the newer ones
// are refused and counted, until a place is free again.
TEST(EventProjectionCaps, WaitingGatesAreNeverDroppedForNewerOnes)
{
    // Two more gates of each kind than the bound; each iteration opens one approval tool call and
    // one form elicitation.
    constexpr int kGates = int(EventProjection::kMaxWaitingGates) + 2;
    EventProjection p;
    for (int i = 0; i < kGates; ++i) {
        const QString id = QStringLiteral("g%1").arg(i);
        p.consume(event("tool_start",
                        {{"agent", kBuilder}, {"index", QString::number(i)}, {"id", id}, {"tool", "approve_deploy"}}));
        p.consume(event("hook", {{"method", "elicitation/create"},
                                 {"requestId", QStringLiteral("r%1").arg(i)},
                                 {"params", R"({"mode":"form"})"}}));
    }
    // The first kMaxWaitingGates approvals are held in arrival order and the last two are refused,
    // so the newest held id is g at kGates minus 3.
    ASSERT_EQ(p.approvals.size(), EventProjection::kMaxWaitingGates);
    EXPECT_EQ(p.approvals.front().id, QStringLiteral("g0"));
    EXPECT_EQ(p.approvals.back().id, QStringLiteral("g%1").arg(kGates - 3));
    EXPECT_EQ(p.approvalsBeyondLimit(), 2);
    // Elicitations follow the same rule with their own bound and their own refusal count.
    ASSERT_EQ(p.elicitations.size(), EventProjection::kMaxWaitingGates);
    EXPECT_EQ(p.elicitations.front().requestID, QStringLiteral("r0"));
    EXPECT_EQ(p.requestsBeyondLimit(), 2);

    // A refused gate's own streamed input is refused again, not counted twice.
    p.consume(event("tool_start", {{"agent", kBuilder}, {"index", QString::number(kGates - 1)},
                                   {"id", QStringLiteral("g%1").arg(kGates - 1)}, {"tool", "approve_deploy"}}));
    EXPECT_EQ(p.approvalsBeyondLimit(), 2);
    // One held gate ends: the next new one takes its place.
    p.consume(event("tool_end", {{"agent", kBuilder}, {"index", "0"}, {"id", "g0"}}));
    // With g0 ended there is one free place, so this new gate is accepted and appended at the
    // back, keeping the list at its bound.
    p.consume(event("tool_start", {{"agent", kBuilder}, {"index", "0"}, {"id", "g-new"}, {"tool", "approve_deploy"}}));
    EXPECT_EQ(p.approvals.back().id, QStringLiteral("g-new"));
    EXPECT_EQ(p.approvals.size(), EventProjection::kMaxWaitingGates);
    // A turn end clears every gate and every count.
    p.consume(event("done"));
    // done clears the refusal counts along with the gates themselves.
    EXPECT_EQ(p.approvalsBeyondLimit(), 0);
    EXPECT_EQ(p.requestsBeyondLimit(), 0);
}

TEST(EventProjectionCaps, ReasoningKeeps128Blocks)
{
    EventProjection p;
    // One block more than the 128 kept, so block 0, the oldest, is dropped.
    for (int i = 0; i < 129; ++i)
        p.consume(event("reasoning", {{"text", QString::number(i)}}));
    ASSERT_EQ(p.reasoning.size(), 128);
    EXPECT_EQ(p.reasoning.front(), QStringLiteral("1"));
    EXPECT_EQ(p.reasoning.back(), QStringLiteral("128"));
}

TEST(EventProjectionCaps, ReasoningKeeps131072Bytes)
{
    EventProjection p;
    // 65536 ASCII characters encode as 65536 UTF-8 bytes, so two of them fill the 131072-byte
    // budget exactly.
    const QString half(65536, QLatin1Char('a'));
    p.consume(event("reasoning", {{"text", half}}));
    p.consume(event("reasoning", {{"text", half}}));
    EXPECT_EQ(p.reasoning.size(), 2);                        // exactly at the limit
    p.consume(event("reasoning", {{"text", u8("\u00e9")}})); // two more bytes push the oldest out
    // After é the total would be 131074 bytes, so the oldest half is dropped, leaving 65538 bytes
    // in two blocks.
    ASSERT_EQ(p.reasoning.size(), 2);
    EXPECT_EQ(p.reasoning.back(), u8("\u00e9"));
    p.consume(event("reasoning", {{"text", QString(131073, QLatin1Char('b'))}}));
    EXPECT_TRUE(p.reasoning.isEmpty()); // a block larger than the whole budget does not stay
    // After a block that cleared everything, later blocks are kept as usual, so the budget is not
    // left in a broken state.
    p.consume(event("reasoning", {{"text", "after"}}));
    EXPECT_EQ(p.reasoning, QStringList{"after"});
}

TEST(EventProjectionCaps, AnswerKeepsItsLast4096Characters)
{
    const QString combining = u8("e\u0301\u0323"); // one character of three code units
    // Several code points joined by zero-width joiners and ending in a skin-tone modifier, counted
    // as one character.
    const QString family = QString::fromUcs4(U"\U0001F469\u200D\U0001F469\u200D\U0001F467\U0001F3FD");
    // Two regional indicators that together form one flag character.
    const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");
    EventProjection p;
    QString whole;
    for (int i = 0; i < 1500; ++i) {
        // Each chunk holds three characters and every seventh ends in a flag, so 1500 chunks make
        // 4500 characters, past the 4096 kept, with mixed widths in code units.
        const QString chunk = combining + family + (i % 7 == 0 ? flag : QStringLiteral("x"));
        whole += chunk;
        p.consume(event("text", {{"agent", kBuilder}, {"text", chunk}}));
    }
    // A chunk starting with a mark extends the last character of the stored answer.
    p.consume(event("text", {{"agent", kBuilder}, {"text", u8("\u0301tail")}}));
    // The expected text is built the same way, so its tail can be compared with what the
    // projection kept.
    whole += u8("\u0301tail");
    const QString stored = p.responses.value(kBuilder);
    EXPECT_EQ(graphemes::count(stored), 4096);
    // The stored answer equals the last 4096 characters of the full text, so trimming cuts only at
    // character boundaries and the trailing mark stays joined to the character before it.
    EXPECT_EQ(stored, graphemes::last(whole, 4096));
}

TEST(EventProjectionCaps, ToolInputKeeps131072Bytes)
{
    EventProjection p;
    // Sends one delta to the builder's call at index 0 and returns that call's stored input, so
    // each assertion sees the state right after that delta.
    const auto delta = [&](const QString &text) {
        p.consume(event("tool_delta", {{"agent", kBuilder}, {"inputDelta", text}}));
        return p.toolCalls.value(kBuilder + ":0").input;
    };
    p.consume(event("tool_start", {{"agent", kBuilder}, {"id", "a"}, {"tool", "project_write"}}));
    // 131070 one-byte characters leave room for exactly two more bytes, which é takes in UTF-8.
    delta(QString(131070, QLatin1Char('a')));
    EXPECT_EQ(delta("\u00e9").size(), 131072); // exactly at the cap, counted in UTF-8 bytes
    // One more byte would pass the cap, so c is refused and the input stays at 131072 bytes.
    EXPECT_EQ(delta("c").size(), 131072);

    p.consume(event("tool_start", {{"agent", kBuilder}, {"id", "b"}, {"tool", "project_write"}}));
    // A new tool_start on the same key gives the call fresh input, so the 131070 bytes fit again.
    EXPECT_TRUE(delta(QString(131070, QLatin1Char('a'))).endsWith('a'));
    EXPECT_EQ(delta("xyz").size(), 131070); // does not fit
    // A smaller later piece would fit, but stored after the refused one it would splice the input.
    EXPECT_EQ(delta("d").size(), 131070);
    // Ending the call and starting another on the same key clears both the input and the refused
    // state, so the next delta is stored again.
    p.consume(event("tool_end", {{"agent", kBuilder}}));
    p.consume(event("tool_start", {{"agent", kBuilder}, {"id", "c"}, {"tool", "project_write"}}));
    EXPECT_EQ(delta("fresh"), QByteArray("fresh"));
}

// One excerpt row: the answer text, whether the turn counts as completed, the limit in characters,
// and the expected excerpt.
struct ExcerptCase
{
    const char *name;
    const char *answer;
    bool completed;
    int limit;
    const char *want;
};

// Empty fixture that exists only to carry the ExcerptCase parameter.
class ResponseExcerpt : public ::testing::TestWithParam<ExcerptCase>
{
};

TEST_P(ResponseExcerpt, Shows)
{
    const auto &c = GetParam();
    EventProjection p;
    p.consume(event("text", {{"agent", kBuilder}, {"text", u8(c.answer)}}));
    // Set directly after consume because the completed flag alone selects the cut: completed
    // answers keep their start, streaming ones their end.
    p.turnCompleted = c.completed;
    EXPECT_EQ(p.responseExcerpt(kBuilder, c.limit), u8(c.want));
}

// Rows traced: a completed answer is cut at the last space within the limit and gets a trailing
// ellipsis, a streaming one keeps its end behind a leading ellipsis, fenced blocks and lines made
// of JSON punctuation or key lines are left out with the rest joined by a space, a fence with
// nothing else becomes a fixed notice, an unclosed fence stays, and with no space the text is cut
// hard at the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, ResponseExcerpt,
    ::testing::Values(ExcerptCase{"CompletedCutsAtLastSpace", "hello world foo", true, 12, "hello world \u2026"},
                      ExcerptCase{"StreamingShowsTheEnd", "hello world foo", false, 12, "\u2026 world foo"},
                      ExcerptCase{"FitsUnchanged", "hello world foo", false, 15, "hello world foo"},
                      ExcerptCase{"OnlyFencedBlock", "```json\n{\"a\":1}\n```", true, 420,
                                  "Technical detail available in Full update."},
                      ExcerptCase{"FenceAndJsonLinesLeftOut",
                                  "Plan:\n```\ncode\n```\n{\n  \"key\": 1,\n}\n  indented line\n[\n]", true, 420,
                                  "Plan:   indented line"},
                      ExcerptCase{"UnclosedFenceStays", "a ```b", true, 420, "a ```b"},
                      ExcerptCase{"NoSpaceKeptWhole", "abcdefghij", true, 4, "abcd \u2026"},
                      ExcerptCase{"CountsCharactersNotCodeUnits", "e\u0301e\u0301e\u0301 x", true, 4,
                                  "e\u0301e\u0301e\u0301 \u2026"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ResponseExcerpt, NoAnswerIsEmpty)
{
    // With no answer stored for the agent the excerpt is empty, not the notice used for an answer
    // that holds only a fenced block.
    EXPECT_EQ(EventProjection().responseExcerpt(kBuilder, 420), QString());
}
} // namespace
