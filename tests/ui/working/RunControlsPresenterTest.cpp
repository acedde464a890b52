/*
 * Tests `runControlsView`, a pure mapping from `RunControlsInputs` to `RunControlsView`. It
 * decides which buttons are enabled, the status word, the labels and help texts, and the tool
 * picker's state. Most cases start from `runningTurn` and change one or two inputs through `with`.
 * The first reason that applies fixes the status or help text, so several cases set two conditions
 * at once to show which one outranks the other.
 */
#include "ui/working/RunControlsPresenter.h"
#include "ui/shared/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
ToolTarget call(const char *id, const char *tool, const char *agent)
{
    // The fourth member is left empty; only the id, tool and agent matter to the picker text.
    return ToolTarget{QString::fromUtf8(id), QString::fromUtf8(tool), QString::fromUtf8(agent), std::nullopt};
}

// A turn this window started, connected, with one running tool call.
RunControlsInputs runningTurn()
{
    // Every control can act in this baseline. Exactly one running tool plus `hasSkipTarget`
    // enables Skip without the picker, and a set `activeSessionID` makes Stop reachable.
    RunControlsInputs in;
    in.prompt = QStringLiteral("Add a search box");
    in.running = true;
    in.controlsConnected = true;
    in.activeSessionID = QStringLiteral("prj-1");
    in.runningTools = 1;
    in.hasSkipTarget = true;
    return in;
}

// `in` is taken by value, so the baseline the caller passed is never changed, and each case gets
// its own copy.
RunControlsInputs with(RunControlsInputs in, const std::function<void(RunControlsInputs &)> &change)
{
    change(in);
    return in;
}

// The fields follow the table's column order: the six enabled flags, then the expected status
// word.
struct Want
{
    bool run;
    bool interrupt;
    bool pause;
    bool skip;
    bool stop;
    bool interject;
    const char *status;
};

struct Case
{
    const char *name;
    // This is a factory rather than a value, so each parameter builds fresh inputs when the test
    // runs.
    std::function<RunControlsInputs()> state;
    Want want;
};

class RunControlsState : public ::testing::TestWithParam<Case>
{
};

TEST_P(RunControlsState, EnablesTheControlsThatCanAct)
{
    const Case &c = GetParam();
    const RunControlsView v = runControlsView(c.state());
    EXPECT_EQ(v.runEnabled, c.want.run);
    EXPECT_EQ(v.interruptEnabled, c.want.interrupt);
    EXPECT_EQ(v.pauseEnabled, c.want.pause);
    EXPECT_EQ(v.skipEnabled, c.want.skip);
    EXPECT_EQ(v.stopEnabled, c.want.stop);
    EXPECT_EQ(v.interjectEnabled, c.want.interject);
    EXPECT_EQ(v.statusWord, QString::fromUtf8(c.want.status));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, RunControlsState,
    ::testing::Values(
        Case{"Running", runningTurn, {false, true, true, true, true, true, "Runtime active"}},
        Case{"Paused", [] { return with(runningTurn(), [](auto &in) { in.operatorPaused = true; }); },
             {false, true, true, true, true, true, "Paused"}},
        // Another client's turn: Stop cannot reach it, the rest can.
        Case{"ObservingAnotherClient", [] { return with(runningTurn(), [](auto &in) { in.activeSessionID.reset(); }); },
             {false, true, true, true, false, true, "Observing another client"}},
        // Observing outranks paused.
        Case{"ObservingWhilePaused", [] { return with(runningTurn(), [](auto &in) {
                 in.activeSessionID.reset();
                 in.operatorPaused = true;
             }); },
             {false, true, true, true, false, true, "Observing another client"}},
        Case{"ControlInFlight", [] { return with(runningTurn(), [](auto &in) { in.controlInFlight = true; }); },
             {false, true, false, false, false, false, "Runtime active"}},
        Case{"SignedOut", [] { return with(runningTurn(), [](auto &in) { in.controlsConnected = false; }); },
             {false, true, false, false, false, false, "Runtime active"}},
        Case{"Closing", [] { return with(runningTurn(), [](auto &in) { in.closingSession = true; }); },
             {false, true, true, true, false, true, "Runtime active"}},
        Case{"NoSkipTarget", [] { return with(runningTurn(), [](auto &in) { in.hasSkipTarget = false; }); },
             {false, true, true, false, true, true, "Runtime active"}},
        // Between turns the session may still be held: Stop stays, the turn's controls go.
        Case{"IdleWithSession", [] { return with(runningTurn(), [](auto &in) {
                 // The session id from the baseline stays set. Stop stays enabled while the
                 // turn-bound controls go off, yet the status word still reads "No active
                 // session".
                 in.running = false;
                 in.canRun = true;
             }); },
             {true, false, false, false, true, false, "No active session"}},
        Case{"TurnCompleted", [] { return with(runningTurn(), [](auto &in) {
                 // With no session held, no turn running and the turn marked completed, every
                 // control is off and the completed status wins.
                 in.running = false;
                 in.activeSessionID.reset();
                 in.turnCompleted = true;
             }); },
             {false, false, false, false, false, false, "Turn completed"}},
        // A completed turn does not outrank a running one.
        Case{"RunningAfterACompletedTurn", [] { return with(runningTurn(), [](auto &in) { in.turnCompleted = true; }); },
             {false, true, true, true, true, true, "Runtime active"}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(RunControlsTexts, TaskLineShowsThePromptVerbatimOrAMutedPlaceholder)
{
    // Default inputs have an empty prompt, so the task line shows the placeholder in the muted
    // colour.
    RunControlsInputs in;
    RunControlsView v = runControlsView(in);
    EXPECT_EQ(v.taskText, QStringLiteral("Describe the next thing to build…"));
    EXPECT_EQ(v.taskColor, Palette::muted());
    // A blank but non-empty prompt is shown as typed, in ink. Run stays disabled because `canRun`
    // is still false by default.
    in.prompt = QStringLiteral("   ");
    v = runControlsView(in);
    EXPECT_EQ(v.taskText, QStringLiteral("   "));
    EXPECT_EQ(v.taskColor, Palette::ink());
    EXPECT_FALSE(v.runEnabled);
}

TEST(RunControlsTexts, LabelsFollowPauseStateAndSession)
{
    RunControlsInputs in = runningTurn();
    RunControlsView v = runControlsView(in);
    EXPECT_EQ(v.interruptText, QStringLiteral("Interrupt  Ctrl+."));
    EXPECT_EQ(v.pauseText, QStringLiteral("Pause"));
    EXPECT_EQ(v.stopHelp, QStringLiteral("Stop this runtime session and await cloud cleanup."));
    // Pausing flips the label to Resume, and clearing the session while still running marks the
    // view as observing another client.
    in.operatorPaused = true;
    in.activeSessionID.reset();
    v = runControlsView(in);
    EXPECT_EQ(v.pauseText, QStringLiteral("Resume"));
    EXPECT_EQ(v.stopHelp, QStringLiteral("This view is observing a session owned by another client."));
    // After the user's own Stop no session is left at all, nobody else's either.
    in.running = false;
    EXPECT_EQ(runControlsView(in).stopHelp, QStringLiteral("No active session to stop."));
}

// Run says what it does, or the first reason it cannot start a turn now.
TEST(RunControlsTexts, RunSaysWhatItDoesOrWhyItCannot)
{
    // The idle baseline has a prompt and a cloud connection but `canRun` is false, which yields
    // the access-token message as the fallback reason.
    const auto idle = [] {
        RunControlsInputs in;
        in.prompt = QStringLiteral("Add a search box");
        in.cloudConnected = true;
        return in;
    };
    struct HelpCase
    {
        const char *name;
        RunControlsInputs in;
        const char *help;
    };
    // Each pair in one case checks an order of reasons. Closing wins over signed out, and signed
    // out wins over an empty or blank task.
    const HelpCase cases[] = {
        {"Ready", with(idle(), [](auto &in) { in.canRun = true; }), "Run the workforce on this task."},
        {"Running", with(idle(), [](auto &in) { in.running = true; }),
         "A turn is running: interrupt or stop it before starting another."},
        {"ClosingOutranksSignedOut",
         with(idle(),
              [](auto &in) {
                  in.closingSession = true;
                  in.cloudConnected = false;
              }),
         "The last session is closing; Run returns once its clean-up ends."},
        {"SignedOutOutranksNoTask",
         with(idle(),
              [](auto &in) {
                  in.cloudConnected = false;
                  in.prompt.clear();
              }),
         "Sign in and choose a workspace to run the workforce."},
        {"BlanksAreNoTask", with(idle(), [](auto &in) { in.prompt = QStringLiteral(" \n "); }),
         "Describe the task first: the task line opens the composer."},
        {"NoAccessToken", idle(), "Sign in again to run the workforce."},
    };
    for (const HelpCase &c : cases)
        EXPECT_EQ(runControlsView(c.in).runHelp, QString::fromUtf8(c.help)) << c.name;
}

// The picker lists the model's rows itself; the presenter says whether it shows, which row is
// picked, and what the closed box reads.
TEST(RunControlsPicker, AppearsForTwoCallsAndNamesThePickedOne)
{
    RunControlsInputs in = runningTurn();
    // With one running call the skip target is implied, so no picker is shown.
    EXPECT_FALSE(runControlsView(in).pickerShown);

    // From two calls up the picker appears. With nothing picked, its index is -1 and it shows the
    // placeholder text.
    in.runningTools = 3;
    RunControlsView v = runControlsView(in);
    EXPECT_TRUE(v.pickerShown);
    EXPECT_EQ(v.pickerText, QStringLiteral("Choose tool"));
    EXPECT_EQ(v.pickerIndex, -1);

    in.pickedTool = call("tu-3", "edit", "tavrilo_architect");
    // The index comes from `pickedRow`, not from the tool's id. The closed box reads "agent ·
    // tool" from `pickedTool`.
    in.pickedRow = 1;
    v = runControlsView(in);
    EXPECT_EQ(v.pickerText, QStringLiteral("tavrilo_architect \u00B7 edit"));
    EXPECT_EQ(v.pickerIndex, 1);
}
} // namespace
