/*
 * Turns the model's run state into the run controls' texts, colours and enabled flags.
 * runControlsInputs copies the needed values out of HubModel into a plain struct, and
 * runControlsView derives the whole view from that struct alone, so it can be driven without a
 * model. refresh chains the two and emits viewChanged only when replace reports that the held view
 * changed. With no model, refresh builds the view from default inputs, which leaves every control
 * disabled and the status at "No active session".
 */
#include "ui/working/RunControlsPresenter.h"

#include "session/HubModel.h"
#include "ui/shared/Palette.h"

// Order decides the word. For example, running with no session of this window's and paused gives
// "Observing another client", not "Paused". turnCompleted counts only once nothing runs.
QString runtimeStatusWord(bool running, bool hasActiveSession, bool operatorPaused, bool turnCompleted)
{
    if (running && !hasActiveSession)
        return QStringLiteral("Observing another client");
    if (running && operatorPaused)
        return QStringLiteral("Paused");
    if (running)
        return QStringLiteral("Runtime active");
    if (turnCompleted)
        return QStringLiteral("Turn completed");
    return QStringLiteral("No active session");
}

namespace
{
// Run's help: what it does when it can, else the first reason it cannot.
QString runHelp(const RunControlsInputs &in)
{
    // The reasons are checked in this order, so a running turn is named before a closing session
    // or a sign-in problem. The last line covers a connected client with a prompt whose canRun is
    // still false.
    if (in.canRun)
        return QStringLiteral("Run the workforce on this task.");
    if (in.running)
        return QStringLiteral("A turn is running: interrupt or stop it before starting another.");
    if (in.closingSession)
        return QStringLiteral("The last session is closing; Run returns once its clean-up ends.");
    if (!in.cloudConnected)
        return QStringLiteral("Sign in and choose a workspace to run the workforce.");
    // Trimmed, so a prompt of only spaces counts as missing here, though the task line still shows
    // it as typed.
    if (in.prompt.trimmed().isEmpty())
        return QStringLiteral("Describe the task first: the task line opens the composer.");
    return QStringLiteral("Sign in again to run the workforce.");
}
} // namespace

RunControlsView runControlsView(const RunControlsInputs &in)
{
    RunControlsView v;
    v.taskText = in.prompt.isEmpty() ? QStringLiteral("Describe the next thing to build\u2026") : in.prompt;
    v.taskColor = in.prompt.isEmpty() ? Palette::muted() : Palette::ink();
    v.runEnabled = in.canRun;
    v.runHelp = runHelp(in);
    v.interruptText = QStringLiteral("Interrupt  Ctrl+.");
    // Interrupt needs only a running turn, not the connection or the in-flight checks that Pause,
    // Skip and Interject need.
    v.interruptEnabled = in.running;

    // A control goes to the running session one at a time.
    const bool steerable = in.controlsConnected && in.running && !in.controlInFlight;
    v.pauseText = in.operatorPaused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    v.pauseEnabled = steerable;

    v.pickerShown = in.runningTools >= 2;
    if (v.pickerShown) {
        v.pickerText = in.pickedTool ? in.pickedTool->title() : QStringLiteral("Choose tool");
        // pickedRow is used only with a picked tool; otherwise the index stays -1.
        v.pickerIndex = in.pickedTool ? in.pickedRow : -1;
    }
    v.skipEnabled = steerable && in.hasSkipTarget;

    const bool ownSession = in.activeSessionID.has_value();
    // Stop needs a session of this window's, not just a running turn, and it stays off while a
    // session is still closing.
    v.stopEnabled = in.controlsConnected && ownSession && !in.controlInFlight && !in.closingSession;
    // Without a session of this window's, Stop says why it is disabled: another client's turn runs,
    // or no turn runs at all (after the user's own Stop, say).
    v.stopHelp = ownSession  ? QStringLiteral("Stop this runtime session and await cloud cleanup.")
                 : in.running ? QStringLiteral("This view is observing a session owned by another client.")
                              : QStringLiteral("No active session to stop.");
    v.interjectEnabled = steerable;
    v.statusWord = runtimeStatusWord(in.running, ownSession, in.operatorPaused, in.turnCompleted);
    v.statusAccessibleName = QStringLiteral("Runtime status: ") + v.statusWord;
    return v;
}

RunControlsInputs runControlsInputs(const HubModel &model)
{
    RunControlsInputs in;
    in.prompt = model.prompt();
    in.canRun = model.canRun();
    in.cloudConnected = model.cloudConnected();
    in.running = model.running();
    in.controlsConnected = model.controlsConnected();
    in.controlInFlight = model.controlInFlight();
    in.operatorPaused = model.operatorPaused();
    in.activeSessionID = model.activeSessionID();
    in.closingSession = model.closingSession();
    // The skip target is found by looking up selectedSkipID among the running tools. If that call
    // has ended, pickedTool stays empty and the picker falls back to "Choose tool".
    in.runningTools = int(model.activeTools().size());
    if (const auto picked = model.activeTools().constFind(model.selectedSkipID());
        picked != model.activeTools().constEnd()) {
        in.pickedTool = *picked;
        in.pickedRow = model.activeToolRow(picked->id);
    }
    in.hasSkipTarget = model.skipTarget().has_value();
    in.turnCompleted = model.eventProjection().turnCompleted;
    return in;
}

void RunControlsPresenter::refresh()
{
    if (replace(m_view, model() ? runControlsView(runControlsInputs(*model())) : runControlsView({})))
        Q_EMIT viewChanged();
}
