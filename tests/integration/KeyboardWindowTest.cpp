// The workspace window as a screen reader reads it and as a user who works by keyboard drives it:
// the accessibility tree Qt hands the desktop's bridge in each state a turn passes through, and a
// turn from sign-in to quit by key presses alone, with the focus checked after every key.
#include "integration/KeyboardWindow.h"

namespace
{
using namespace keyboardwindow;

// The states a turn passes through, each read as the bridge reads it.
TEST_F(GatedTurnWindow, EveryStateIsReadWithNamedControlsAndNothingOfTheScreenNotShown)
{
    // The desktop platform is handed in here, as it is in KeyboardTurn below, so both tests drive
    // the same kind of window.
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_window = hub.window();
    // Every state below is read at this one window size.
    m_window->resize(1000, 700);
    HubModel *model = hub.model();
    // The landing is looked up once, before any state is entered, and is later passed as the
    // screen not on show while the working screen is up.
    QQuickItem *landing = item("landingSelector");
    QQuickItem *working = nullptr; // made when a project is first entered

    // The name labels failures through SCOPED_TRACE, enter moves the window from the previous
    // state into this one, workingScreen chooses which screen is read as the one not shown, and
    // wanted lists the role and name (and, in the shell state, a value) the tree must hold.
    struct State
    {
        const char *name;
        std::function<void()> enter;
        bool workingScreen;
        std::vector<Wanted> wanted;
    };
    // The states run in this order and each builds on the one before. WorkingIdle needs the
    // sign-in of LandingSignedIn, the live state's turn is the one LandingAgain stops, and each
    // later state first closes what the one before opened.
    const std::vector<State> states{
        {"LandingSignedOut",
         [] {},
         false,
         {{QAccessible::Button, "Sign in"}, {QAccessible::StatusBar, "Workspace status: "}}},
        {"LandingSignedIn",
         [&] { ASSERT_NO_FATAL_FAILURE(signIn(hub)); },
         false,
         {{QAccessible::Button, "Refresh account"}}},
        {"WorkingIdle",
         [&] { model->setSelectedProfile(true); },
         true,
         {{QAccessible::Grouping, "Header"},
          {QAccessible::Grouping, "Workforce"},
          {QAccessible::Button, "Edit workforce task"},
          {QAccessible::StaticText, "Runtime status: No active session"},
          {QAccessible::StaticText, "Local journal"}}},
        {"WorkingLiveWithAGateAndAnInputRequest",
         [&] {
             // The task is set on the model directly, so Run has a prompt without going through
             // the composer.
             model->setPrompt(QStringLiteral("Fix the failing build"));
             // The gate and input request listed for this state come from the turn Run starts.
             ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
             // The gates may show before the start has ended, whose last word is the status line's.
             ASSERT_TRUE(waitUntil([&] { return model->running() && gatesShown() && !model->requestInFlight(); }))
                 << model->message().toStdString();
         },
         true,
         {{QAccessible::StaticText, "Runtime status: Runtime active"},
          {QAccessible::Button, "Approve Deploy approval: Ship the fix"},
          {QAccessible::Button, "Decline Deploy approval: Ship the fix"},
          {QAccessible::EditableText, "Question"},
          {QAccessible::EditableText, "branch"},
          {QAccessible::Button, "Respond to input request: Which branch?"},
          {QAccessible::PageTab, "Research"},
          {QAccessible::StatusBar, "Specialists connected."}}},

        {"ComposerOpen",
         [&] {
             // The document chooser, the window's own where the desktop has no chooser portal, read by
             // its name and its filter box by a short one (rather than its patterns).
             ASSERT_NO_FATAL_FAILURE(click(item("openDocument")));
             // The chooser is read only once its entries are shown, so the tree holds it whole.
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("chooserEntries") != nullptr; }));
             const std::vector<Exposed> chooser = treeOf(m_window);
             // Both elements are checked with EXPECT, so a missing one does not hide the other.
             // Each failure names the role and the name it looked for.
             for (const auto &[role, name] :
                  {std::pair{QAccessible::Dialog, "Open document"}, std::pair{QAccessible::ComboBox, "File type"}})
                 EXPECT_TRUE(
                     std::any_of(chooser.cbegin(), chooser.cend(),
                                 [&](const Exposed &e) { return e.role == role && e.name == QString::fromUtf8(name); }))
                     << "the chooser has no element of role " << role << " named " << name;
             // Escape ends the chooser's choice, and the wait below checks that its entries are
             // gone or hidden before the composer opens.
             QTest::keyClick(m_window, Qt::Key_Escape);
             // The chooser goes once its choice has ended.
             ASSERT_TRUE(waitUntil([&] {
                 const QQuickItem *entries = itemIfShown("chooserEntries");
                 return !entries || !entries->isVisible();
             }));
             // The composer is opened through the view state rather than by a click. The wait then
             // holds until its text field is visible.
             viewState()->openComposer(false);
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("composerText") && item("composerText")->isVisible(); }));
         },
         true,
         {{QAccessible::Dialog, "Give your workforce a task"},
          {QAccessible::EditableText, "Workforce task"},
          {QAccessible::Button, "Save task"}}},
        {"ReleaseReasonOpen",
         [&] {
             // The composer is cancelled first, so its dialog is not open when the reason pop-up
             // is read.
             viewState()->cancelComposer();
             // Expanding the details of the one check "build-green" opens its reason pop-up, which
             // the wanted list expects as a Dialog of that name.
             viewState()->setExpandedReleaseDetails({QStringLiteral("build-green")});
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("closeReason") && item("closeReason")->isVisible(); }));
         },
         true,
         {{QAccessible::Dialog, "build-green"}, {QAccessible::Button, "Close"}}},
        {"BuildShellWithOutput",
         [&] {
             // An empty set closes the pop-up again before the shell tab is chosen.
             viewState()->setExpandedReleaseDetails({});
             ASSERT_TRUE(waitUntil([&] { return !itemIfShown("closeReason") || !item("closeReason")->isVisible(); }));
             model->setSelectedDocumentTab(QStringLiteral("Build shell"));
             // Open shell becomes usable only once the tab's shell can start, so this wait gets up
             // to 20 seconds.
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("openShell") && item("openShell")->isEnabled(); }, 20s));
             ASSERT_NO_FATAL_FAILURE(click(item("openShell")));
             ASSERT_TRUE(waitUntil([&] { return model->documents()->shellReady(); }, 20s));
             // Clicking the input gives it the focus, so the typed text and the Return go to the
             // shell.
             ASSERT_NO_FATAL_FAILURE(click(item("shellInput")));
             type(QStringLiteral("echo built"));
             QTest::keyClick(m_window, Qt::Key_Return);
             // The shell state is read only after the command shows in the transcript's last
             // lines, since the wanted list expects "echo built" as the transcript's value.
             ASSERT_TRUE(waitUntil(
                 [&] { return model->documents()->shellLines()->lastLines().contains(QStringLiteral("echo built")); },
                 20s));
         },
         true,
         {{QAccessible::EditableText, "Shell input"}, {QAccessible::StaticText, "Shell transcript", "echo built"}}},
        {"LandingAgain",
         [&] {
             // The project is left only after the stop has ended, meaning no owned cleanup and no
             // session closing, which may take up to 30 seconds.
             ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
             ASSERT_TRUE(waitUntil([&] { return !model->hasOwnedCleanup() && !model->closingSession(); }, 30s));
             model->setSelectedProfile(false);
         },
         false,
         {{QAccessible::Button, "Refresh account"}}},
    };
    // The states are read in the order listed.
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        // ASSERT inside an enter lambda returns only from the lambda. Wrapping the call here ends
        // the whole test at the first state whose entry failed, instead of reading a window that
        // never reached it.
        ASSERT_NO_FATAL_FAILURE(state.enter());
        // The working screen exists only once a project has been entered, so it is fetched on each
        // working-screen state. LandingAgain then reuses the last one fetched.
        if (state.workingScreen)
            working = item("workingScreen");
        // Events queued by the state change run before the tree is read.
        QCoreApplication::processEvents();
        // The screen not on show is the landing while the working screen is up, and the working
        // screen otherwise. It is still null in the two landing states that come before any
        // project is entered.
        expectReadable(m_window, state.workingScreen ? landing : working, state.wanted);
    }

    // Quitting must end with exit code 0, and any QML warning seen during the whole run fails the
    // test.
    EXPECT_EQ(closeAndQuit(hub), 0);
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
}

TEST_F(KeyboardTurn, ATurnFromSignInToQuitByKeysAlone)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    // Key presses reach only the active window, so the hub is opened active.
    ASSERT_NO_FATAL_FAILURE(openActive(hub));
    HubModel *model = hub.model();

    // A step: its keys (and what they wait for), then the control that has the focus ("|" between
    // the ones that may, "*menuItem" for an entry of an open menu) and whether its ring is drawn.
    struct KeyStep
    {
        const char *what;
        std::function<void()> keys;
        const char *focus;
        // The ring is checked by default. Steps whose focus lands without keyboard navigation of
        // its own, such as the first one, set false.
        bool ring = true;
    };
    // ASSERT here returns only from this lambda. A timed-out wait marks the test failed under its
    // label while the rest of the step's keys still run.
    const auto waitFor = [](const std::function<bool()> &done, const char *what) {
        ASSERT_TRUE(waitUntil(done, 30s)) << what;
    };
    // The steps run in order, each starting from the focus the one before left.
    const std::vector<KeyStep> steps{
        {"the landing opens on its first control", [] {}, "projectCard", false},
        {"Tab to Sign in and Return signs in",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("signIn"));
             // The ring is checked here on Sign in before Return, since after signing in this
             // step's expected focus is not checked for one.
             ASSERT_NO_FATAL_FAILURE(expectRing());
             press(Qt::Key_Return);
             waitFor([&] { return model->controlsConnected(); }, "signed in");
             // The sign-in page had the desktop's focus; the window gets it back.
             m_window->requestActivate();
             // The next step's keys are pressed only once the window is active again.
             ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
         },
         "signIn", false},
        {"Shift+Tab to the project and Return enters it: the working screen's first control",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("projectCard", true));
             press(Qt::Key_Return);
         },
         "profileButton"},
        {"Tab to the task and Return opens the composer on its text",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("taskButton"));
             press(Qt::Key_Return);
         },
         "composerText", false},
        {"the task typed, and Tab leaves the text for Cancel",
         [&] {
             type(QStringLiteral("Fix the failing build"));
             // Tab leaves the composer's text for Cancel, and the step after tabs on from there to
             // Save.
             press(Qt::Key_Tab);
         },
         "composerCancel"},
        {"Tab and Return save the task: the focus is back on the task",
         [&] {
             press(Qt::Key_Tab);
             press(Qt::Key_Return);
             // The focus check follows only once the model holds the typed task, which shows the
             // save went through.
             waitFor([&] { return model->prompt() == QStringLiteral("Fix the failing build"); }, "the task saved");
         },
         "taskButton"},
        {"Tab and Return run the turn: Stop takes the focus from Run",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("runButton"));
             press(Qt::Key_Return);
             // With the turn running, Run is gone and Stop holds the focus.
             waitFor([&] { return model->running() && gatesShown(); }, "the turn running with its gates");
         },
         "stopButton"},
        {"Tab to Approve, which the Events list brings into view, and Return: the next gate, its question",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("approveButton"));
             ASSERT_NO_FATAL_FAILURE(expectRing());
             press(Qt::Key_Return);
             // The wait holds for exactly one approval request and for no control still in flight.
             // The focus then moves to the question of the next gate, req-1.
             waitFor([&] { return requests("NativeApproval") == 1 && !model->controlInFlight(); }, "the approval");
         },
         "requestQuestion:req-1"},
        {"Tab to the field, the branch typed, and Return answers: with no gate left, the counters",
         [&] {
             press(Qt::Key_Tab);
             // Typing begins only once the field has the focus, so the branch goes into it.
             waitFor([&] { return focusName() == "field:req-1:branch"; }, "the field");
             type(QStringLiteral("main"));
             press(Qt::Key_Return);
             // Once the field is gone, either "counters" or "approvalsCounter" may hold the focus,
             // as the "|" list below allows.
             waitFor([&] { return !itemIfShown("field:req-1:branch"); }, "the input request answered");
         },
         "counters|approvalsCounter"},
        {"Tab to a release check's reason and Return opens it on its Close",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("readReason:build-green"));
             press(Qt::Key_Return);
         },
         "closeReason"},
        {"Tab goes to the reason's text, its Copy all, and stays in the pop-up",
         [&] {
             // Tab moves through the pop-up's three controls: the reason's text, Copy all, and
             // then back round to Close without leaving the pop-up.
             press(Qt::Key_Tab);
             waitFor([&] { return focusName() == "reasonText"; }, "the reason");
             press(Qt::Key_Tab);
             waitFor([&] { return focusName() == "copyReason"; }, "Copy all");
             press(Qt::Key_Tab);
         },
         "closeReason"},
        {"Escape closes it and gives the focus back to its opener", [&] { press(Qt::Key_Escape); },
         "readReason:build-green"},
        {"space opens it again, on Close with its ring, and Return on Close closes it",
         [&] {
             // Space on the opener, which Escape gave the focus back to, opens the pop-up again.
             press(Qt::Key_Space);
             waitFor([&] { return focusName() == "closeReason"; }, "the pop-up open");
             ASSERT_NO_FATAL_FAILURE(expectRing());
             press(Qt::Key_Return);
         },
         "readReason:build-green"},
        {"Tab to the header's workspace menu and Return opens it on its first entry",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("headerWorkspaceMenu"));
             // Return opens the menu, and the focus lands on one of its entries, which the
             // "*menuItem" check accepts.
             press(Qt::Key_Return);
         },
         "*menuItem", false},
        {"Escape closes the menu onto its button", [&] { press(Qt::Key_Escape); }, "headerWorkspaceMenu"},
        {"Tab to Interject, Return, the text typed, Tab twice and Return queue it",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("interjectButton"));
             press(Qt::Key_Return);
             waitFor([&] { return focusName() == "composerText"; }, "the composer open");
             type(QStringLiteral("Keep the old flag"));
             // The two Tabs lead from the typed text to the control that queues the interjection.
             // The wait then holds for one interjection request.
             press(Qt::Key_Tab);
             press(Qt::Key_Tab);
             press(Qt::Key_Return);
             waitFor([&] { return requests("NativeInterject") == 1 && !model->controlInFlight(); }, "the interjection");
         },
         "interjectButton"},
        {"Shift+Tab to the task, Return, and Escape closes the composer onto the task",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("taskButton", true));
             press(Qt::Key_Return);
             waitFor([&] { return focusName() == "composerText"; }, "the composer open");
             press(Qt::Key_Escape);
         },
         "taskButton"},
        {"Ctrl+. interrupts the turn",
         [&] {
             // The turn stops without the focus moving from the task.
             press(Qt::Key_Period, Qt::ControlModifier);
             waitFor([&] { return !model->running() && !model->hasOwnedCleanup() && !model->closingSession(); },
                     "the turn interrupted");
         },
         "taskButton"},
        {"Tab to the documents' tabs; the arrows move along them, Ctrl+PageDown and Ctrl+PageUp from anywhere",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("tab:Research"));
             press(Qt::Key_Right);
             // The arrows move both the focus and the selected tab.
             waitFor([&] { return focusName() == "tab:Changes" && model->selectedDocumentTab() == "Changes"; },
                     "the next tab");
             press(Qt::Key_Left);
             waitFor([&] { return focusName() == "tab:Research" && model->selectedDocumentTab() == "Research"; },
                     "the tab before");
             press(Qt::Key_PageDown, Qt::ControlModifier);
             // Ctrl+PageDown and Ctrl+PageUp change only the selection, so these waits look only
             // at the model. The focus stays on tab:Research for the final check.
             waitFor([&] { return model->selectedDocumentTab() == "Changes"; }, "Ctrl+PageDown");
             press(Qt::Key_PageUp, Qt::ControlModifier);
             waitFor([&] { return model->selectedDocumentTab() == "Research"; }, "Ctrl+PageUp");
         },
         "tab:Research"},
    };
    for (const KeyStep &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.keys());
        const std::string wanted = step.focus;
        const auto there = [&] {
            // For a menu, any QQuickMenuItem with the active focus inside the open pop-up is
            // accepted.
            if (wanted == "*menuItem")
                return focusInPopup() && m_window->activeFocusItem()->inherits("QQuickMenuItem");
            // Both sides are wrapped in bars, so only a whole name matches. For example, a wanted
            // value of "counters|approvalsCounter" becomes "|counters|approvalsCounter|", and a
            // focus on approvalsCounter is searched as "|approvalsCounter|" and found. A focus
            // named "Counter" would not be found.
            return ("|" + wanted + "|").find("|" + focusName() + "|") != std::string::npos;
        };
        // The focus may take up to 10 seconds to settle, and a failure names where it is instead.
        ASSERT_TRUE(waitUntil(there, 10s)) << "the focus is on " << focusName() << ", not " << wanted;
        ASSERT_NO_FATAL_FAILURE(expectFocusSeen());
        // The ring is checked only on steps whose ring flag is left true.
        if (step.ring) {
            ASSERT_NO_FATAL_FAILURE(expectRing());
        }
    }

    // Quitting is also done by keys, and QML warnings from the whole turn fail the test.
    quitByKeys(hub);
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
}
} // namespace
