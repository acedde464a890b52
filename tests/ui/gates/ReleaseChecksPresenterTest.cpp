/*
 * Checks how releaseChecks turns an EventProjection into a block of check cells and a delivery
 * badge. A parameterised table fills a fresh projection for each row, finds the diff-within-plan
 * cell by key through cellOf, and compares its texts, symbol and colours with the row. Status text
 * and reason come from the labels and details maps, while symbol and colours come from the boolean
 * evaluators map. Several rows therefore pair a label with the opposite result, which shows that
 * each part is read on its own. Two plain tests cover the order and count of cells, and the badge
 * that appears once releaseAuthorized is set.
 */
#include "ui/gates/ReleaseChecksPresenter.h"

#include "ui/shared/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Expected background of a failed cell: the error colour at 0.07 alpha. QColor equality compares
// alpha too, so the tint must be built exactly this way for the comparison to hold.
QColor tinted()
{
    QColor tint = Palette::error();
    tint.setAlphaF(0.07f);
    return tint;
}

// Finds a cell by linear search on its key. A missing key records a non-fatal failure and returns
// a default cell, so the test's later expectations still run and fail on empty fields instead of
// crashing.
ReleaseCheckCell cellOf(const ReleaseChecks &block, const QString &key)
{
    for (const ReleaseCheckCell &cell : block.cells)
        if (cell.key == key)
            return cell;
    ADD_FAILURE() << "no cell " << key.toStdString();
    return {};
}

// The one check that every table row inspects. The title expectation is also built from this key.
const QString kCheck = QStringLiteral("diff-within-plan");

// One table row. fill changes an empty projection, and the remaining fields are the expected cell.
// name becomes the generated test name through the instantiation's name lambda, so it must be a
// unique identifier.
struct Case
{
    const char *name;
    std::function<void(EventProjection &)> fill;
    QString statusText;
    QString reason;
    QString symbol;
    QColor color;
    QColor background;
};

class ReleaseCell : public ::testing::TestWithParam<Case>
{
};

// Texts come from labels and details, symbol and colours from the result, each on its own.
TEST_P(ReleaseCell, TakesTextsFromTheLabelAndLooksFromTheResult)
{
    const Case &c = GetParam();
    // Each row gets a new projection, so no row sees state left by another.
    EventProjection projection;
    c.fill(projection);
    const ReleaseCheckCell cell = cellOf(releaseChecks(projection), kCheck);
    EXPECT_EQ(cell.statusText, c.statusText);
    // The title joins the key and the status text with a middle dot, for example "diff-within-plan
    // · Passed".
    EXPECT_EQ(cell.title, kCheck + QStringLiteral(" · ") + c.statusText);
    EXPECT_EQ(cell.reason, c.reason);
    EXPECT_EQ(cell.symbol, c.symbol);
    EXPECT_EQ(cell.color, c.color);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.readReasonAccessibleName, QStringLiteral("Read full diff-within-plan evaluator reason"));
}

// Defaults shared by every row in which the evaluator reported nothing: Pending status, the
// no-result reason, the dashed symbol, and muted on paper.
const QString kPending = QStringLiteral("Pending");
const QString kNoResult = QStringLiteral("No evaluator result received");
const QString kDashed = QStringLiteral("circle.dashed");
const QString kTick = QStringLiteral("checkmark.circle.fill");
const QString kCross = QStringLiteral("xmark.circle.fill");

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseCell,
    ::testing::Values(
        Case{"Empty", [](EventProjection &) {}, kPending, kNoResult, kDashed, Palette::muted(), Palette::paper()},
        Case{"HeldAfterAnError",
             [](EventProjection &p) {
                 // A hold together with an error is the only combination that reads "Not run" and
                 // blames the incomplete turn. The next two rows show that either condition alone
                 // leaves the cell Pending.
                 p.releaseAuthorized = false;
                 p.latestErrorCode = QStringLiteral("ITERATION_CAP");
             },
             QStringLiteral("Not run"), QStringLiteral("Blocked by incomplete turn"), kDashed, Palette::muted(),
             Palette::paper()},
        Case{"HeldWithoutAnError", [](EventProjection &p) { p.releaseAuthorized = false; }, kPending, kNoResult,
             kDashed, Palette::muted(), Palette::paper()},
        Case{"ErrorWithoutAHold", [](EventProjection &p) { p.latestErrorCode = QStringLiteral("X"); }, kPending,
             kNoResult, kDashed, Palette::muted(), Palette::paper()},
        Case{"PassedLabelFailedResult",
             [](EventProjection &p) {
                 // The label says PASS but the result is false. The status follows the label
                 // (Passed), while the symbol and colours follow the result (cross, error,
                 // tinted). There is no details entry, so the reason falls back to the no-result
                 // text.
                 p.evaluatorLabels.insert(kCheck, QStringLiteral("PASS"));
                 p.evaluators.insert(kCheck, false);
             },
             QStringLiteral("Passed"), kNoResult, kCross, Palette::error(), tinted()},
        Case{"FailedLabelPassedResult",
             [](EventProjection &p) {
                 // The mirror case: a FAIL label with a true result reads Failed but shows a green
                 // tick on paper. The details entry becomes the reason.
                 p.evaluatorLabels.insert(kCheck, QStringLiteral("FAIL"));
                 p.evaluators.insert(kCheck, true);
                 p.evaluatorDetails.insert(kCheck, QStringLiteral("Touched files outside the plan"));
             },
             QStringLiteral("Failed"), QStringLiteral("Touched files outside the plan"), kTick, Palette::green(),
             Palette::paper()},
        Case{"NotApplicable",
             [](EventProjection &p) { p.evaluatorLabels.insert(kCheck, QStringLiteral("NOT_APPLICABLE")); },
             QStringLiteral("Not needed"), kNoResult, kDashed, Palette::muted(), Palette::paper()},
        Case{"OtherLabelAsItIs", [](EventProjection &p) { p.evaluatorLabels.insert(kCheck, QStringLiteral("pass")); },
             QStringLiteral("pass"), kNoResult, kDashed, Palette::muted(), Palette::paper()},
        // The cell has one line for its status: line breaks become spaces and controls are shown.
        Case{"OtherLabelOnOneLine",
             [](EventProjection &p) { p.evaluatorLabels.insert(kCheck, QStringLiteral("needs\r\nreview\u0007now")); },
             QStringLiteral("needs review<U+0007>now"), kNoResult, kDashed, Palette::muted(), Palette::paper()},
        // A blocked turn does not override what the evaluator did report.
        Case{"BlockedButReported",
             [](EventProjection &p) {
                 // Same hold and error as HeldAfterAnError, but here a label, a detail and a
                 // result are present, and the reported values win. The empty detail string stays
                 // an empty reason rather than being replaced by the no-result text.
                 p.releaseAuthorized = false;
                 p.latestErrorCode = QStringLiteral("DELIVERY_HELD");
                 p.evaluatorLabels.insert(kCheck, QStringLiteral("FAIL"));
                 p.evaluatorDetails.insert(kCheck, QString());
                 p.evaluators.insert(kCheck, false);
             },
             QStringLiteral("Failed"), QString(), kCross, Palette::error(), tinted()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReleaseChecks, CellsInGridOrderWithTheRequestedRoundFirstOnlyWhenLabelled)
{
    // A default projection yields exactly the cells of EventProjection::releaseLabels, in that
    // order.
    EventProjection projection;
    QStringList keys;
    for (const ReleaseCheckCell &cell : releaseChecks(projection).cells)
        keys.append(cell.key);
    EXPECT_EQ(keys, EventProjection::releaseLabels());

    // A result alone for the requested round adds no cell, so the count stays 6. Only once the
    // round also has a label does it appear, as the first cell, with the tick that its true result
    // gives.
    projection.evaluators.insert(QStringLiteral("requested-specialist-round"), true);
    EXPECT_EQ(releaseChecks(projection).cells.size(), 6);
    projection.evaluatorLabels.insert(QStringLiteral("requested-specialist-round"), QStringLiteral("PASS"));
    const ReleaseChecks seven = releaseChecks(projection);
    ASSERT_EQ(seven.cells.size(), 7);
    EXPECT_EQ(seven.cells.front().key, QStringLiteral("requested-specialist-round"));
    EXPECT_EQ(seven.cells.front().symbol, kTick);
}

TEST(ReleaseChecks, BadgeOnlyOnceDeliveryIsDecided)
{
    // On a default projection badgeText is empty. Setting releaseAuthorized either way makes the
    // badge appear: false gives DELIVERY HELD in the error colour, and true gives AUTHORIZED in
    // green.
    EventProjection projection;
    EXPECT_TRUE(releaseChecks(projection).badgeText.isEmpty());
    projection.releaseAuthorized = false;
    EXPECT_EQ(releaseChecks(projection).badgeText, QStringLiteral("DELIVERY HELD"));
    EXPECT_EQ(releaseChecks(projection).badgeColor, Palette::error());
    projection.releaseAuthorized = true;
    EXPECT_EQ(releaseChecks(projection).badgeText, QStringLiteral("AUTHORIZED"));
    EXPECT_EQ(releaseChecks(projection).badgeColor, Palette::green());
}
} // namespace
