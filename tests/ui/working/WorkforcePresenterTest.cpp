/*
 * Tests `workforceView`, which turns the role list, the presence snapshot, usage, responses and
 * inspector state into a `WorkforceView`. That view holds the round caption and width, the
 * dispatch lanes, a lane bit mask and velocity, the roster columns, the inspection panel and the
 * lane captions. `turn` builds the inputs the way the model would during or after a turn,
 * including the active specialists derived from the working set. The file also checks
 * `roleDisplayName` on its own.
 */
#include "ui/working/WorkforcePresenter.h"
#include "ui/shared/Palette.h"
#include "ui/shared/SectionTitles.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Seat order matters: index 0 is the liaison, and bit i of the lane mask stands for seat i. For
// example, liaison, builder and operator sit at indices 0, 2 and 5, giving 1 + 4 + 32 = 37.
const QStringList kRoles{QStringLiteral("tavrilo_liaison"),   QStringLiteral("tavrilo_architect"),
                         QStringLiteral("tavrilo_builder"),   QStringLiteral("tavrilo_reviewer"),
                         QStringLiteral("tavrilo_evaluator"), QStringLiteral("tavrilo_operator")};

// What the model derives from the working set while a turn runs: the seats after the liaison.
QStringList specialistsOf(const QSet<QString> &working)
{
    QStringList active;
    // Starting at 1 skips the liaison, and walking `kRoles` keeps seat order whatever order the
    // set iterates in.
    for (qsizetype i = 1; i < kRoles.size(); ++i) {
        if (working.contains(kRoles.at(i)))
            active.append(kRoles.at(i));
    }
    return active;
}

// When not running, `activeSpecialists` is left empty even though presence still lists workers. So
// the "Stopped" case expects no specialists, a zero mask and zero velocity despite the 42.25 in
// presence.
WorkforceInputs turn(QSet<QString> working, bool running = true, bool parallel = true)
{
    WorkforceInputs in;
    in.roles = kRoles;
    in.running = running;
    in.presence.working = working;
    in.presence.parallel = parallel;
    // 42.25 is exact in a float, so the table can compare the velocity with `EXPECT_EQ`.
    in.presence.velocity = 42.25F;
    in.presence.measuredRate = true;
    in.activeSpecialists = running ? specialistsOf(working) : QStringList();
    return in;
}

RosterColumn column(const WorkforceView &v, qsizetype i)
{
    // `columns` holds `QVariant`s; a mismatched type would come back as a default-constructed
    // column, and the assertions on it would fail.
    return v.columns.at(i).value<RosterColumn>();
}

struct Case
{
    const char *name;
    std::function<WorkforceInputs()> state;
    const char *caption;
    const char *label;
    const char *value;
    // `dispatchLanes` holds seat indices, so the parallel round's builder and operator give {2,
    // 5}.
    bool dispatch;
    QVariantList dispatchLanes;
    // The expected lane bit mask, built from seat bits as described for `kRoles`.
    double mask;
    double velocity;
    const char *lanesCaption;
};

class WorkforceState : public ::testing::TestWithParam<Case>
{
};

TEST_P(WorkforceState, DerivesTheRoundFromTheWorkingSet)
{
    const Case &c = GetParam();
    // One view per case; every derived field is checked together, so a precedence change shows in
    // the case's name.
    const WorkforceView v = workforceView(c.state());
    EXPECT_EQ(v.caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(v.roundWidthLabel, QString::fromUtf8(c.label));
    EXPECT_EQ(v.roundWidthValue, QString::fromUtf8(c.value));
    EXPECT_EQ(v.dispatchShown, c.dispatch);
    EXPECT_EQ(v.dispatchLanes, c.dispatchLanes);
    EXPECT_EQ(v.laneMask, c.mask);
    EXPECT_EQ(v.laneVelocity, c.velocity);
    EXPECT_EQ(v.lanesCaption, QString::fromUtf8(c.lanesCaption));
}

// These name seats 0, 2 and 5 of `kRoles`; the table's masks and lane indices depend on those
// positions.
const QString kLiaison = QStringLiteral("tavrilo_liaison");
const QString kBuilder = QStringLiteral("tavrilo_builder");
const QString kOperator = QStringLiteral("tavrilo_operator");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, WorkforceState,
    ::testing::Values(
        // The count leaves the liaison out; the lanes count it.
        Case{"ParallelRound", [] { return turn({kLiaison, kBuilder, kOperator}); }, "LIVE ROUND",
             "Parallel round width", "2 / 5 specialists", true, {2, 5}, 1 + 4 + 32, 42.25,
             "OPENGL · 3 ACTIVE STAVES"},
        Case{"LiaisonAlone", [] { return turn({kLiaison}); }, "LIVE ROUND", "Parallel round width",
             "Liaison active", false, {}, 1, 42.25, "OPENGL · 1 ACTIVE STAVES"},
        Case{"NotParallel", [] { return turn({kBuilder, kOperator}, true, false); }, "LIVE ROUND",
             "Current round width", "2 / 5 specialists", false, {}, 4 + 32, 42.25, "OPENGL · 2 ACTIVE STAVES"},
        // Presence still lists workers after the turn: nothing is active.
        Case{"Stopped", [] { return turn({kLiaison, kBuilder}, false); }, "STANDING BY", "Parallel round width",
             "No active specialists", false, {}, 0, 0, "OPENGL · 0 ACTIVE STAVES"},
        Case{"Completed", [] {
                 // An empty working set, not running and completed gives the "TURN COMPLETED"
                 // caption, while every count and the velocity stay at zero.
                 WorkforceInputs in = turn({}, false);
                 in.turnCompleted = true;
                 return in;
             }, "TURN COMPLETED", "Parallel round width", "No active specialists", false, {}, 0, 0,
             "OPENGL · 0 ACTIVE STAVES"}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(WorkforceRoster, ColumnsFollowSeatOrderWithStateAndUsage)
{
    WorkforceInputs in = turn({kBuilder});
    // Usage is given only for the builder, so every other column must fall back to the unavailable
    // texts.
    in.usage.insert(kBuilder,
                    RoleUsage{QStringLiteral("1,024 tokens"), QStringLiteral("$0.02"), QStringLiteral("help")});
    const WorkforceView v = workforceView(in);
    ASSERT_EQ(v.columns.size(), kRoles.size());
    const QStringList names{QStringLiteral("Liaison"),  QStringLiteral("Architect"), QStringLiteral("Builder"),
                            QStringLiteral("Reviewer"), QStringLiteral("Evaluator"), QStringLiteral("Operator")};
    for (qsizetype i = 0; i < kRoles.size(); ++i) {
        EXPECT_EQ(column(v, i).roleID, kRoles.at(i));
        EXPECT_EQ(column(v, i).name, names.at(i));
        // The initial is the first letter of the display name, not of the role id.
        EXPECT_EQ(column(v, i).initial, names.at(i).left(1));
    }
    const RosterColumn builder = column(v, 2);
    EXPECT_TRUE(builder.active);
    EXPECT_EQ(builder.stateText, QStringLiteral("Working"));
    EXPECT_EQ(builder.stateColor, Palette::green());
    // An active seat draws its circle with a 1.5 stroke; idle seats are checked by their paper
    // fill instead.
    EXPECT_EQ(builder.circleStrokeWidth, 1.5);
    EXPECT_EQ(builder.usageText, QStringLiteral("1,024 tokens"));
    EXPECT_EQ(builder.help, QStringLiteral("help"));
    // Costs stay hidden until the workforce section is expanded, even when usage carries one.
    EXPECT_FALSE(builder.costShown);

    const RosterColumn idle = column(v, 3);
    EXPECT_FALSE(idle.active);
    EXPECT_EQ(idle.stateText, QStringLiteral("Idle"));
    EXPECT_EQ(idle.circleFill, Palette::paper());
    EXPECT_EQ(idle.usageText, QStringLiteral("Usage unavailable"));
    EXPECT_EQ(idle.costText, QStringLiteral("Cost unavailable"));
}

TEST(WorkforceRoster, ExpandedSectionShowsCostsAndTheLanesCaption)
{
    WorkforceInputs in = turn({kBuilder});
    EXPECT_FALSE(workforceView(in).lanesCaptionShown);
    // Expansion is matched by `inspectorKey` of the section title. Any other section's key, as
    // with "Events" below, hides the lanes caption again.
    in.expandedInspector = inspectorKey(QStringLiteral("Workforce"));
    in.presence.velocity = 12.34F;
    const WorkforceView v = workforceView(in);
    EXPECT_TRUE(v.lanesCaptionShown);
    EXPECT_TRUE(column(v, 0).costShown);
    // The velocity is shown to one decimal: 12.34 becomes "12.3".
    EXPECT_EQ(v.serviceOutput, QStringLiteral("Service output · 12.3 tokens/s"));
    in.presence.measuredRate = false;
    // Without a measured rate no number is shown, whatever velocity presence holds.
    EXPECT_EQ(workforceView(in).serviceOutput, QStringLiteral("Service output · unreported"));
    in.expandedInspector = inspectorKey(QStringLiteral("Events"));
    EXPECT_FALSE(workforceView(in).lanesCaptionShown);
}

TEST(WorkforceRoster, InspectionShowsTheLatestResponseOrWaits)
{
    WorkforceInputs in = turn({kBuilder});
    EXPECT_FALSE(workforceView(in).inspectionShown);
    in.inspectedAgent = kBuilder;
    WorkforceView v = workforceView(in);
    EXPECT_TRUE(v.inspectionShown);
    // The title uses the display name of the inspected role id.
    EXPECT_EQ(v.inspectionTitle, QStringLiteral("Builder · Live inspection"));
    EXPECT_EQ(v.inspectionResponse, QStringLiteral("Awaiting this agent's first streamed update."));
    EXPECT_EQ(v.inspectionCost, QStringLiteral("Cost unavailable"));
    in.responses.insert(kBuilder, QStringLiteral("Tests pass."));
    // Usage here has an empty help text; only its cost feeds `inspectionCost`.
    in.usage.insert(kBuilder, RoleUsage{QStringLiteral("9 tokens"), QStringLiteral("$0.01"), QString()});
    v = workforceView(in);
    EXPECT_EQ(v.inspectionResponse, QStringLiteral("Tests pass."));
    EXPECT_EQ(v.inspectionCost, QStringLiteral("$0.01"));
}

TEST(WorkforceRoster, DisplayNamesDropThePrefixAndCapitaliseWords)
{
    EXPECT_EQ(roleDisplayName(QStringLiteral("tavrilo_liaison")), QStringLiteral("Liaison"));
    // As these cases show, a fixed eight-character prefix is dropped whatever it holds, the rest
    // is lower-cased and each word is capitalised.
    EXPECT_EQ(roleDisplayName(QStringLiteral("xxxxxxxxBUILDER")), QStringLiteral("Builder"));
    EXPECT_EQ(roleDisplayName(QStringLiteral("tavrilo_release manager")), QStringLiteral("Release Manager"));
    // A name no longer than the prefix leaves nothing and yields an empty string.
    EXPECT_EQ(roleDisplayName(QStringLiteral("short")), QString());
}

TEST(WorkforceRoster, LanesAndPendingCaptionFollowTheModel)
{
    WorkforceInputs in = turn({});
    // Not running, with no rendered activity and no pending label, the lanes announce that no turn
    // is active and nothing pending is shown.
    in.running = false;
    WorkforceView v = workforceView(in);
    EXPECT_EQ(v.lanesAccessibleName, QStringLiteral("No active specialist turn"));
    EXPECT_FALSE(v.showsRenderedActivity);
    EXPECT_FALSE(v.pendingShown);
    in.running = true;
    in.hasRenderedActivity = true;
    in.pendingAttributionLabel =
        QStringLiteral("2 usage receipts awaiting attribution; no specialist allocation is implied.");
    v = workforceView(in);
    EXPECT_EQ(v.lanesAccessibleName, QStringLiteral("Specialist activity"));
    EXPECT_TRUE(v.showsRenderedActivity);
    EXPECT_TRUE(v.pendingShown);
    // The pending caption is the model's label passed through unchanged.
    EXPECT_EQ(v.pendingText, *in.pendingAttributionLabel);
}

} // namespace
