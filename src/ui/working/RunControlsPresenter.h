#pragma once

#include "session/ToolTarget.h"

#include "ui/shared/ModelFollower.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the workforce's run controls show and allow: the task line, the human-operator row and the
// runtime row, from the model's values.
struct RunControlsInputs
{
    QString prompt;
    bool canRun = false;
    bool cloudConnected = false;
    bool running = false;
    bool controlsConnected = false;
    bool controlInFlight = false;
    bool operatorPaused = false;
    std::optional<QString> activeSessionID;
    bool closingSession = false;
    // Running tool calls, and the one picked as the skip target with its row in the model's list.
    int runningTools = 0;
    std::optional<ToolTarget> pickedTool;
    int pickedRow = -1;
    bool hasSkipTarget = false;
    bool turnCompleted = false;
};

struct RunControlsView
{
    Q_GADGET
    QML_VALUE_TYPE(runControlsView)
    Q_PROPERTY(QString taskText MEMBER taskText)
    Q_PROPERTY(QColor taskColor MEMBER taskColor)
    Q_PROPERTY(bool runEnabled MEMBER runEnabled)
    Q_PROPERTY(QString runHelp MEMBER runHelp)
    Q_PROPERTY(QString interruptText MEMBER interruptText)
    Q_PROPERTY(bool interruptEnabled MEMBER interruptEnabled)
    Q_PROPERTY(QString pauseText MEMBER pauseText)
    Q_PROPERTY(bool pauseEnabled MEMBER pauseEnabled)
    Q_PROPERTY(bool pickerShown MEMBER pickerShown)
    Q_PROPERTY(QString pickerText MEMBER pickerText)
    Q_PROPERTY(int pickerIndex MEMBER pickerIndex)
    Q_PROPERTY(bool skipEnabled MEMBER skipEnabled)
    Q_PROPERTY(bool stopEnabled MEMBER stopEnabled)
    Q_PROPERTY(QString stopHelp MEMBER stopHelp)
    Q_PROPERTY(bool interjectEnabled MEMBER interjectEnabled)
    Q_PROPERTY(QString statusWord MEMBER statusWord)
    Q_PROPERTY(QString statusAccessibleName MEMBER statusAccessibleName)

public:
    friend bool operator==(const RunControlsView &, const RunControlsView &) = default;

    QString taskText; // the prompt untrimmed, or the placeholder when it is empty
    QColor taskColor; // ink for a task, muted for the placeholder
    bool runEnabled = false;
    QString runHelp; // what Run does, or why it cannot start a turn now
    QString interruptText;
    bool interruptEnabled = false;
    QString pauseText; // "Resume" while paused, else "Pause"
    bool pauseEnabled = false;
    // The skip target picker, shown for two or more running calls. Its entries are the model's list
    // of running calls (in the order they started, each "agent · tool"), which changes by the rows
    // that change; the picker shows the picked call, or "Choose tool".
    bool pickerShown = false;
    QString pickerText;
    int pickerIndex = -1; // the picked call's row; -1 for none
    bool skipEnabled = false;
    bool stopEnabled = false;
    QString stopHelp;
    bool interjectEnabled = false;
    QString statusWord;
    QString statusAccessibleName; // "Runtime status: " and the word, as a screen reader reads it
};

RunControlsView runControlsView(const RunControlsInputs &in);
RunControlsInputs runControlsInputs(const HubModel &model);

// The runtime row's one-word status; the first case that matches wins.
QString runtimeStatusWord(bool running, bool hasActiveSession, bool operatorPaused, bool turnCompleted);

// The whole runtime row's tooltip.
inline constexpr const char *kRunControlsHelp =
    "Run controls use the authenticated platform API for the active session.";

// The window's RunControlsView, followed from the model: `RunControlsPresenter { model: root.model }` and
// `text: presenter.view.someText`.
class RunControlsPresenter : public ModelFollower
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RunControlsView view READ view NOTIFY viewChanged)

public:
    using ModelFollower::ModelFollower;

    const RunControlsView &view() const { return m_view; }

Q_SIGNALS:
    void viewChanged();

protected:
    void refresh() override;

private:
    RunControlsView m_view = runControlsView({});
};
