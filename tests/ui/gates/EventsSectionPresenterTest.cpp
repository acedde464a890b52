/*
 * Checks the pure functions that turn an EventProjection into what the events card shows.
 * eventsSection gives the ordered block names, the three counters and the status line with its
 * colour. turnStatus gives the error block, the folded or opened review reason and the completion
 * line. Each test builds a projection by hand, calls one function and compares fields. The
 * ReviewReason and Completion tables hold one case per row, and each test's name comes from the
 * row's first field.
 */
#include "ui/gates/EventsSectionPresenter.h"

#include "ui/shared/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The evaluator key whose label and detail feed the review reason; the ReviewReason table writes
// its label and detail under this key.
const QString kReview = QStringLiteral("review-fidelity");
// Ten lines, so a folded reason, which shows four, has more than it shows, and the test can tell
// the cut text from the whole.
const QString kTenLines = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");

// An approval with only an id and a decision. nullopt leaves it undecided, which the approvals
// counter counts; any decision string makes it decided.
EventProjection::Approval approval(std::optional<QString> decision)
{
    EventProjection::Approval a;
    a.id = QStringLiteral("a");
    a.decision = std::move(decision);
    return a;
}

// An empty projection with no cleanup failure shows the seven listed blocks, reads zero on every
// counter, and shows the given status sentence in the muted colour.
TEST(EventsSection, AnEmptyProjectionShowsTheAlwaysPresentBlocksAndZeroCounters)
{
    const EventsSection section =
        eventsSection(EventProjection(), QStringLiteral("Your Tavrilo workspace is ready."), std::nullopt, false);
    EXPECT_EQ(section.positionsCounter, QStringLiteral("0 positions"));
    EXPECT_EQ(section.approvalsCounter, QStringLiteral("0 approvals to review"));
    EXPECT_EQ(section.inputRequestsCounter, QStringLiteral("0 input requests"));
    EXPECT_EQ(section.blocks, (QStringList{"positions", "thinkingHeader", "noApprovalPending", "inputRequests",
                                           "hairline", "journalHeader", "journalRows"}));
    EXPECT_EQ(section.statusText, QStringLiteral("Your Tavrilo workspace is ready."));
    EXPECT_EQ(section.statusColor, Palette::muted());
}

// One of each kind of content makes every block in allBlocks show except noApprovalPending, which
// gives way to approvalCards once an undecided approval exists. Comparing against allBlocks minus
// that one also pins the order.
TEST(EventsSection, EveryBlockInItsOrder)
{
    EventProjection projection;
    projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    projection.turnCompleted = true;
    projection.responseOrder = {QStringLiteral("tavrilo_builder")};
    projection.approvals = {approval(std::nullopt), approval(QStringLiteral("approved"))};
    projection.positions.resize(1);
    projection.elicitations.resize(1);
    const EventsSection section = eventsSection(projection, {}, std::nullopt, true);
    QStringList expected = EventsSection::allBlocks();
    expected.removeOne(QStringLiteral("noApprovalPending"));
    EXPECT_EQ(section.blocks, expected);
    EXPECT_TRUE(section.shows(QStringLiteral("approvalCards")));
    EXPECT_FALSE(section.shows(QStringLiteral("noApprovalPending")));
    // A block added to allBlocks must change this count and the expected order above together.
    EXPECT_EQ(EventsSection::allBlocks().size(), 12);

    // No plural forms, and decided approvals are not counted.
    EXPECT_EQ(section.positionsCounter, QStringLiteral("1 positions"));
    // Of the two approvals only the undecided one counts, giving 1.
    EXPECT_EQ(section.approvalsCounter, QStringLiteral("1 approvals to review"));
    EXPECT_EQ(section.inputRequestsCounter, QStringLiteral("1 input requests"));
}

// The counters say what is open: waiting gates past the projection's bound count too, though the
// lists do not hold them.
TEST(EventsSection, CountersCountGatesPastTheBound)
{
    // Builds kMaxWaitingGates + 7 undecided approvals and as many requests, each with its own id
    // and matching tool-use or request id.
    QList<EventProjection::Approval> approvals;
    QList<EventProjection::Elicitation> requests;
    for (qsizetype i = 0; i < EventProjection::kMaxWaitingGates + 7; ++i) {
        EventProjection::Approval gate = approval(std::nullopt);
        gate.id = gate.toolUseID = QStringLiteral("g%1").arg(i);
        approvals.append(gate);
        EventProjection::Elicitation request;
        request.id = request.requestID = QStringLiteral("r%1").arg(i);
        requests.append(request);
    }
    EventProjection projection;
    // All the approvals but only kMaxWaitingGates + 2 requests are handed in. With a bound of B,
    // the counters must read B + 7 and B + 2, the sizes handed in, not the lengths the lists keep.
    projection.replacePending(approvals, requests.mid(0, EventProjection::kMaxWaitingGates + 2));
    const EventsSection section = eventsSection(projection, {}, std::nullopt, false);
    EXPECT_EQ(section.approvalsCounter, QStringLiteral("%1 approvals to review").arg(approvals.size()));
    EXPECT_EQ(section.inputRequestsCounter,
              QStringLiteral("%1 input requests").arg(EventProjection::kMaxWaitingGates + 2));
}

// A cleanup failure passed as the third argument replaces the status sentence and turns it to the
// error colour.
TEST(EventsSection, ACleanupFailureHidesTheMessageInTheErrorColour)
{
    const EventsSection failed = eventsSection(EventProjection(), QStringLiteral("Your Tavrilo workspace is ready."),
                                               QStringLiteral("Cleanup failed."), false);
    EXPECT_EQ(failed.statusText, QStringLiteral("Cleanup failed."));
    EXPECT_EQ(failed.statusColor, Palette::error());
    // Even an empty failure sentence is the failure that is held.
    EXPECT_EQ(eventsSection(EventProjection(), QStringLiteral("Your Tavrilo workspace is ready."), QString(), false)
                  .statusColor,
              Palette::error());
}

// One row of the review-reason table. The inputs are whether an error code is set, the review
// label, the review detail and whether the reason is opened. The outputs are whether the reason
// shows, its line limit and its toggle text.
struct ReviewCase
{
    const char *name;
    bool error;
    std::optional<QString> label;
    std::optional<QString> detail;
    bool expanded;
    bool showReason;
    int lineLimit;
    QString toggle;
};

class ReviewReason : public ::testing::TestWithParam<ReviewCase>
{
};

// By the table, the reason shows only when the error block shows, the label is exactly "FAIL" (so
// "fail" does not count) and a detail is present, even an empty one.
TEST_P(ReviewReason, ShowsOnlyInsideTheErrorBlockForAFailedReviewWithAReason)
{
    const ReviewCase &c = GetParam();
    EventProjection projection;
    if (c.error)
        projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    if (c.label)
        projection.evaluatorLabels.insert(kReview, *c.label);
    if (c.detail)
        projection.evaluatorDetails.insert(kReview, *c.detail);
    const TurnStatus status = turnStatus(projection, c.expanded);
    EXPECT_EQ(status.showError, c.error);
    EXPECT_EQ(status.showReviewReason, c.showReason);
    // Limit and toggle are checked only when the reason shows; the rows that hide it leave 0 and
    // an empty toggle unchecked.
    if (c.showReason) {
        // Folded, the reason holds at least the lines it shows (a long one is cut past them).
        if (c.expanded)
            EXPECT_EQ(status.reviewReason, *c.detail);
        else
            EXPECT_TRUE(status.reviewReason.startsWith(QStringList(c.detail->split(u'\n').mid(0, 4)).join(u'\n')));
        // Folded rows expect 4 and "Read full reason"; the opened row expects
        // TurnStatus::kNoLineLimit and "Show less".
        EXPECT_EQ(status.reviewReasonLineLimit, c.lineLimit);
        EXPECT_EQ(status.reviewToggleText, c.toggle);
    }
}

const QString kRead = QStringLiteral("Read full reason");
const QString kLess = QStringLiteral("Show less");

INSTANTIATE_TEST_SUITE_P(
    Table, ReviewReason,
    ::testing::Values(ReviewCase{"FailedReviewFolded", true, QStringLiteral("FAIL"), kTenLines, false, true, 4, kRead},
                      ReviewCase{"FailedReviewOpened", true, QStringLiteral("FAIL"), kTenLines, true, true,
                                 TurnStatus::kNoLineLimit, kLess},
                      ReviewCase{"NoErrorBlock", false, QStringLiteral("FAIL"), kTenLines, false, false, 0, {}},
                      ReviewCase{"NoDetail", true, QStringLiteral("FAIL"), std::nullopt, false, false, 0, {}},
                      ReviewCase{"LowerCaseLabel", true, QStringLiteral("fail"), kTenLines, false, false, 0, {}},
                      ReviewCase{"PassedReview", true, QStringLiteral("PASS"), kTenLines, false, false, 0, {}},
                      ReviewCase{"NoLabel", true, std::nullopt, kTenLines, false, false, 0, {}},
                      ReviewCase{"EmptyDetailIsAReason", true, QStringLiteral("FAIL"), QString(), false, true, 4,
                                 kRead}),
    [](const auto &info) { return std::string(info.param.name); });

// The error block shows only once latestErrorCode is set. Its guidance is copied unchanged from
// errorGuidance, and its accessible name puts "Turn error. " before it.
TEST(TurnStatus, ErrorBlockCarriesTheGuidanceVerbatim)
{
    EventProjection projection;
    EXPECT_FALSE(turnStatus(projection, false).showError);
    projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    const TurnStatus status = turnStatus(projection, false);
    // Stops the test if this code has no guidance, so the dereferences below only run on a present
    // value.
    ASSERT_TRUE(projection.errorGuidance());
    EXPECT_EQ(status.guidance, *projection.errorGuidance());
    EXPECT_EQ(status.errorAccessibleName, QStringLiteral("Turn error. ") + *projection.errorGuidance());
}

// One row of the completion table. labels edits the release labels after they are all set to
// NOT_APPLICABLE; an empty text means no completion line is expected.
struct CompletionCase
{
    const char *name;
    bool completed;
    std::function<void(QMap<QString, QString> &)> labels;
    QString text; // empty: no line
};

class Completion : public ::testing::TestWithParam<CompletionCase>
{
};

// By the table, the read-only wording needs a completed turn and every release label present and
// equal to "NOT_APPLICABLE" exactly. Labels outside releaseLabels are ignored, while a missing,
// passed, lower-case or cleared label gives the review wording.
TEST_P(Completion, ReadOnlyOnlyWhenAllSixChecksAreNotApplicable)
{
    const CompletionCase &c = GetParam();
    EventProjection projection;
    projection.turnCompleted = c.completed;
    // Every case starts from all release checks at NOT_APPLICABLE, so each row differs from the
    // read-only state by one change.
    for (const QString &check : EventProjection::releaseLabels())
        projection.evaluatorLabels.insert(check, QStringLiteral("NOT_APPLICABLE"));
    c.labels(projection.evaluatorLabels);
    const TurnStatus status = turnStatus(projection, false);
    EXPECT_EQ(status.showCompletion, !c.text.isEmpty());
    EXPECT_EQ(status.completionText, c.text);
}

const QString kReadOnly = QStringLiteral("Read-only turn completed · Answer below");
const QString kReviewIt = QStringLiteral("Turn completed · Review the answer and release checks below");

INSTANTIATE_TEST_SUITE_P(
    Table, Completion,
    ::testing::Values(
        CompletionCase{"NotCompleted", false, [](auto &) {}, {}},
        CompletionCase{"AllSixNotApplicable", true, [](auto &) {}, kReadOnly},
        CompletionCase{"OtherChecksDoNotCount", true,
                       [](auto &l) { l.insert(QStringLiteral("requested-specialist-round"), QStringLiteral("FAIL")); },
                       kReadOnly},
        CompletionCase{"OneMissing", true, [](auto &l) { l.remove(QStringLiteral("preview-answered")); }, kReviewIt},
        CompletionCase{"OnePassed", true,
                       [](auto &l) { l.insert(QStringLiteral("build-green"), QStringLiteral("PASS")); }, kReviewIt},
        CompletionCase{"LowerCase", true,
                       [](auto &l) { l.insert(QStringLiteral("review-fidelity"), QStringLiteral("not_applicable")); },
                       kReviewIt},
        CompletionCase{"NoLabels", true, [](auto &l) { l.clear(); }, kReviewIt}),
    [](const auto &info) { return std::string(info.param.name); });

// Error and completion can show together, and the blocks put the error first, at index 0, with the
// completion at index 1.
TEST(TurnStatus, ACompletedTurnWithAnErrorShowsBoth)
{
    EventProjection projection;
    projection.turnCompleted = true;
    projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    const TurnStatus status = turnStatus(projection, false);
    EXPECT_TRUE(status.showError);
    EXPECT_TRUE(status.showCompletion);
    const QStringList blocks = eventsSection(projection, {}, std::nullopt, false).blocks;
    EXPECT_EQ(blocks.indexOf(QStringLiteral("turnError")), 0);
    EXPECT_EQ(blocks.indexOf(QStringLiteral("turnCompletion")), 1);
}
} // namespace
