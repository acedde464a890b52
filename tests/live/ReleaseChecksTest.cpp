/*
 * Tests how EventProjection folds release-check events into its verdict state: a pass/fail map per
 * known evaluator, the raw label and display detail of each, releaseAuthorized, the required and
 * observed role lists, reviewerGrade and the errorGuidance sentence. Events are built with
 * livetest::event from a kind and a string payload whose values are JSON texts. consume applies
 * them in order, so a later event replaces an earlier verdict. Table-driven tests cover how a
 * single result is recorded and which guidance sentence is chosen for a sequence of events.
 */
#include "LiveTestSupport.h"

#include "live/EventProjection.h"

#include <gtest/gtest.h>

#include <vector>

using livetest::event;
using livetest::u8;

namespace
{
// "lint" is no known evaluator and "preview-answered" is a string, not a boolean, so only
// build-green is kept; a checks entry gets a PASS or FAIL label but no detail line.
TEST(ReleaseChecks, ChecksObjectTakesOnlyKnownBooleanKeys)
{
    EventProjection p;
    p.consume(event("check_release", {{"checks", R"({"build-green":true,"lint":false,"preview-answered":"yes"})"}}));
    EXPECT_EQ(p.evaluators, (QMap<QString, bool>{{"build-green", true}}));
    EXPECT_EQ(p.evaluatorLabels.value("build-green"), QStringLiteral("PASS"));
    EXPECT_TRUE(p.evaluatorDetails.isEmpty());
}

// Checks can come under the "input" object of a verify event or as top-level payload keys of a
// check_release event; there "released" sets releaseAuthorized.
TEST(ReleaseChecks, ChecksFromTheInputOrThePayloadItself)
{
    EventProjection fromInput;
    fromInput.consume(event("verify", {{"input", R"({"checks":{"diff-within-plan":false}})"}}));
    EXPECT_EQ(fromInput.evaluatorLabels.value("diff-within-plan"), QStringLiteral("FAIL"));

    EventProjection fromPayload;
    fromPayload.consume(event("check_release", {{"no-secret-in-diff", "true"},
                                                {"released", "false"},
                                                {"requiredRoles", R"(["tavrilo_builder"])"},
                                                {"observedRoles", R"(["tavrilo_builder",1])"}}));
    EXPECT_EQ(fromPayload.evaluators.value("no-secret-in-diff"), true);
    EXPECT_EQ(fromPayload.releaseAuthorized, false);
    // A role list is taken only when every element is text; a mixed list is dropped whole rather
    // than filtered.
    EXPECT_EQ(fromPayload.requiredRoles, QStringList{"tavrilo_builder"});
    EXPECT_TRUE(fromPayload.observedRoles.isEmpty()); // not a list of texts
}

// Only release-check kinds are read, so a usage event with the same keys changes nothing.
TEST(ReleaseChecks, OtherKindsCarryNoVerdicts)
{
    EventProjection p;
    p.consume(event("usage", {{"released", "true"}, {"build-green", "true"}}));
    EXPECT_FALSE(p.releaseAuthorized);
    EXPECT_TRUE(p.evaluators.isEmpty());
}

// One row of the result table; verdict encodes the expected evaluators entry.
struct ResultCase
{
    const char *name;
    // A single JSON result object; the test wraps it in a one-element "results" array.
    const char *result;
    const char *label; // nullptr: not recorded
    const char *detail;
    int verdict; // 1 pass, 0 fail, -1 neither
};

class EvaluatorResult : public ::testing::TestWithParam<ResultCase>
{
};

TEST_P(EvaluatorResult, Records)
{
    const auto &c = GetParam();
    EventProjection p;
    // arg wraps the result in brackets, e.g. [{"evaluator":...}].
    p.consume(event("check_release", {{"results", QStringLiteral("[%1]").arg(u8(c.result))}}));
    const QString key = QStringLiteral("review-fidelity");
    // When nothing is recorded, neither the label nor the detail map gains an entry.
    if (!c.label) {
        EXPECT_TRUE(p.evaluatorLabels.isEmpty());
        EXPECT_TRUE(p.evaluatorDetails.isEmpty());
        return;
    }
    EXPECT_EQ(p.evaluatorLabels.value(key), u8(c.label));
    EXPECT_EQ(p.evaluatorDetails.value(key), u8(c.detail));
    // An evaluators entry exists only for the exact labels PASS and FAIL.
    EXPECT_EQ(p.evaluators.contains(key), c.verdict >= 0);
    if (c.verdict >= 0) {
        EXPECT_EQ(p.evaluators.value(key), c.verdict == 1);
    }
}

// Detail is the label, then the value in parentheses when it is a number, then " · " and the
// explanation, else the reason, else nothing: FAIL with 0.4 and a reason gives "FAIL (0.4) · Claim
// 2 is unsupported.". A string value such as "0.4" is left out, a lower-case "fail" is recorded
// but gives no verdict, and an unknown evaluator or a non-text label records nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, EvaluatorResult,
    ::testing::Values(
        ResultCase{"FailWithValueAndReason",
                   R"({"evaluator":"review-fidelity","label":"FAIL","value":0.4,"reason":"Claim 2 is unsupported."})",
                   "FAIL", "FAIL (0.4) \u00b7 Claim 2 is unsupported.", 0},
        ResultCase{"ExplanationWinsOverReason",
                   R"({"evaluator":"review-fidelity","label":"PASS","value":1,"explanation":"e","reason":"r"})", "PASS",
                   "PASS (1) \u00b7 e", 1},
        ResultCase{"BareLabel", R"({"evaluator":"review-fidelity","label":"FAIL"})", "FAIL", "FAIL \u00b7 ", 0},
        ResultCase{"NotApplicableIsNeither",
                   R"({"evaluator":"review-fidelity","label":"NOT_APPLICABLE","value":"0.4"})", "NOT_APPLICABLE",
                   "NOT_APPLICABLE \u00b7 ", -1},
        ResultCase{"LowerCaseFailIsNoFail", R"({"evaluator":"review-fidelity","label":"fail"})", "fail", "fail \u00b7 ",
                   -1},
        ResultCase{"UnknownEvaluator", R"({"evaluator":"lint","label":"FAIL"})", nullptr, "", -1},
        ResultCase{"LabelNoText", R"({"evaluator":"review-fidelity","label":false})", nullptr, "", -1}),
    [](const auto &info) { return std::string(info.param.name); });

// A NOT_APPLICABLE result removes an earlier PASS verdict; a reviewFidelity object sets
// reviewerGrade from its label, and a later one without a label clears it.
TEST(ReleaseChecks, LaterVerdictReplacesAndNotApplicableWithdraws)
{
    EventProjection p;
    p.consume(event("verify", {{"results", R"([{"evaluator":"build-green","label":"PASS"}])"}}));
    p.consume(event("verify", {{"results", R"([{"evaluator":"build-green","label":"NOT_APPLICABLE"}])"},
                               {"reviewFidelity", R"({"label":"B+"})"}}));
    EXPECT_FALSE(p.evaluators.contains("build-green"));
    EXPECT_EQ(p.reviewerGrade, QStringLiteral("B+"));
    p.consume(event("verify", {{"reviewFidelity", R"({"grade":"A"})"}}));
    EXPECT_FALSE(p.reviewerGrade);
}

// Within one list as across events: an evaluator's last usable result is the one that stands.
TEST(ReleaseChecks, TheLastUsableResultOfAnEvaluatorInAListStands)
{
    // Tracing the list: build-green goes FAIL, then PASS with "green", then label 7 is unusable
    // and skipped, leaving PASS; diff-within-plan goes PASS then NOT_APPLICABLE, leaving a label
    // but no verdict; lint is never recorded.
    EventProjection p;
    p.consume(event("verify", {{"results", R"([{"evaluator":"build-green","label":"FAIL","reason":"red"},
                                              {"evaluator":"diff-within-plan","label":"PASS"},
                                              {"evaluator":"build-green","label":"PASS","value":1,"reason":"green"},
                                              {"evaluator":"diff-within-plan","label":"NOT_APPLICABLE"},
                                              {"evaluator":"build-green","label":7},
                                              {"evaluator":"lint","label":"FAIL"}])"}}));
    EXPECT_EQ(p.evaluators.value("build-green"), true);
    EXPECT_EQ(p.evaluatorDetails.value("build-green"), QStringLiteral("PASS (1) \u00b7 green"));
    EXPECT_FALSE(p.evaluators.contains("diff-within-plan"));
    EXPECT_EQ(p.evaluatorLabels.value("diff-within-plan"), QStringLiteral("NOT_APPLICABLE"));
    EXPECT_FALSE(p.evaluatorLabels.contains("lint"));
}

TEST(ReleaseChecks, GridShowsTheRequestedRoundFirstOnceReported)
{
    EventProjection p;
    // With nothing reported the grid is exactly the six labels from releaseLabels().
    EXPECT_EQ(p.releaseCheckLabels(), EventProjection::releaseLabels());
    EXPECT_EQ(p.releaseCheckLabels().size(), 6);
    // Once requested-specialist-round reports, it is added as a seventh column placed first.
    p.consume(event("verify", {{"results", R"([{"evaluator":"requested-specialist-round","label":"PASS"}])"}}));
    ASSERT_EQ(p.releaseCheckLabels().size(), 7);
    EXPECT_EQ(p.releaseCheckLabels().front(), QStringLiteral("requested-specialist-round"));
}

struct GuidanceCase
{
    const char *name;
    // Replayed in order through the EventProjection constructor that takes the whole list.
    std::vector<WorkspaceEvent> events;
    const char *want; // nullptr: no guidance
};

class ErrorGuidance : public ::testing::TestWithParam<GuidanceCase>
{
};

TEST_P(ErrorGuidance, ChoosesTheSentence)
{
    const auto &events = GetParam().events;
    const EventProjection p(QList<WorkspaceEvent>(events.begin(), events.end()));
    if (!GetParam().want) {
        EXPECT_FALSE(p.errorGuidance());
    } else {
        EXPECT_EQ(p.errorGuidance(), u8(GetParam().want));
    }
}

// A check_release event carrying only a results array.
WorkspaceEvent results(const char *json)
{
    return event("check_release", {{"results", u8(json)}});
}

// The error event that marks delivery as held.
WorkspaceEvent held()
{
    return event("error", {{"code", "DELIVERY_HELD"}});
}

// Without an error event there is no guidance even when review failed; ITERATION_CAP has its own
// sentence and any other code gets the generic one. With a held delivery, a failed requested round
// comes first and names each required role not observed by its display name (here Reviewer and the
// two-word role as Code Ops), or says the round failed when none is missing. Otherwise a failed
// review-fidelity beats uncovered criteria, and uncovered criteria (even from checks) beat the
// generic held sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorGuidance,
    ::testing::Values(
        GuidanceCase{"NoError", {results(R"([{"evaluator":"review-fidelity","label":"FAIL"}])")}, nullptr},
        GuidanceCase{"IterationCap",
                     {event("error", {{"code", "ITERATION_CAP"}})},
                     "The team reached its handoff limit. Review the positions or ask a narrower follow-up."},
        GuidanceCase{"AnyOtherCode",
                     {event("error", {{"code", "bad code"}})},
                     "This turn ended before delivery. Review the events and try again."},
        GuidanceCase{"RoundIncompleteNamesTheMissing",
                     {event("check_release",
                            {{"requiredRoles", R"(["tavrilo_builder","tavrilo_reviewer","tavrilo_code tavrilo_ops"])"},
                             {"observedRoles", R"(["tavrilo_builder"])"},
                             {"results", R"([{"evaluator":"requested-specialist-round","label":"FAIL"},
                                                              {"evaluator":"review-fidelity","label":"FAIL"}])"}}),
                      held()},
                     "The requested parallel round is incomplete. Missing: Reviewer, Code Ops."},
        GuidanceCase{
            "RoundFailedWithNobodyMissing",
            {event("check_release", {{"requiredRoles", R"(["tavrilo_builder"])"},
                                     {"observedRoles", R"(["tavrilo_builder"])"},
                                     {"results", R"([{"evaluator":"requested-specialist-round","label":"FAIL"}])"}}),
             held()},
            "The requested parallel specialist round did not complete. Delivery remains held."},
        GuidanceCase{
            "ReviewWinsOverCriteria",
            {results(
                 R"([{"evaluator":"criteria-covered","label":"FAIL"},{"evaluator":"review-fidelity","label":"FAIL"}])"),
             held()},
            "Independent review failed. Correct the unsupported claims or missing evidence below, then request "
            "a new review."},
        GuidanceCase{"CriteriaUncovered",
                     {event("check_release", {{"checks", R"({"criteria-covered":false})"}}), held()},
                     "Acceptance criteria lack verified tests. Add coverage before delivery."},
        GuidanceCase{"HeldOtherwise",
                     {results(R"([{"evaluator":"requested-specialist-round","label":"PASS"}])"), held()},
                     "Release checks held this turn. Open a failed badge for the reason before continuing."}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
