// The workspace window as a screen reader reads it and as a user who works by keyboard drives it:
// the accessibility tree Qt hands the desktop's bridge in each state a turn passes through, and a
// turn from sign-in to quit by key presses alone, with the focus checked after every key.
#include "integration/WindowFixture.h"

#include "integration/ScriptedTurn.h"
#include "ui/ItemFit.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/Palette.h"
#include "ui/window/KeyboardFocus.h"

#include <QAccessible>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QTimer>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace windowtest;

// The accessibility bus says a screen reader listens, as it does once one starts: Qt's bridge then
// becomes active and gives every control its name.
void listenAsAScreenReader()
{
    QDBusMessage set =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 20s)) << "the accessibility bridge stayed off";
}

// One element of the accessibility tree.
struct Exposed
{
    QAccessible::Role role;
    QString name;
    QString description;
    bool invisible;
    QObject *object;
    bool partOfNamedControl; // a piece of a named combo box (its text), which is read as the box
};

void walk(QAccessibleInterface *element, std::vector<Exposed> &out, bool inNamedControl = false, int depth = 0)
{
    if (!element || !element->isValid() || depth > 200)
        return;
    const QString name = element->text(QAccessible::Name);
    out.push_back({element->role(), name, element->text(QAccessible::Description), bool(element->state().invisible),
                   element->object(), inNamedControl});
    const bool namedControl = element->role() == QAccessible::ComboBox && !name.trimmed().isEmpty();
    for (int i = 0; i < element->childCount(); ++i)
        walk(element->child(i), out, inNamedControl || namedControl, depth + 1);
}

// The whole tree of `window`, as the bridge hands it on.
std::vector<Exposed> treeOf(QQuickWindow *window)
{
    std::vector<Exposed> tree;
    walk(QAccessible::queryAccessibleInterface(window), tree);
    return tree;
}

// Roles of the elements a user presses or types into.
bool pressable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

std::string describe(const QObject *object)
{
    const auto *item = qobject_cast<const QQuickItem *>(object);
    return item ? itemfit::declaredAt(const_cast<QQuickItem *>(item)).toStdString() + " " +
                      object->objectName().toStdString()
                : std::string(object ? object->metaObject()->className() : "none");
}

void collectShownControls(QQuickItem *item, std::vector<QQuickItem *> &out)
{
    if (!itemfit::isShown(item))
        return;
    if (itemfit::isPressable(item) && item->width() > 0 && item->height() > 0) {
        out.push_back(item);
        return;
    }
    for (QQuickItem *child : item->childItems())
        collectShownControls(child, out);
}

// An element the state must expose: its role and (a part of) its name.
struct Wanted
{
    QAccessible::Role role;
    const char *name;
    const char *description = nullptr;
};

// What a screen reader finds in `window` now: every pressable element shown has a name, every
// control shown is an element with a name, nothing of `hidden` (the screen not shown) is there,
// and each of `wanted` is.
void expectReadable(QQuickWindow *window, QQuickItem *hidden, const std::vector<Wanted> &wanted)
{
    const std::vector<Exposed> tree = treeOf(window);
    std::set<const QObject *> named;
    for (const Exposed &element : tree) {
        const auto *item = qobject_cast<const QQuickItem *>(element.object);
        if (hidden && item && (item == hidden || hidden->isAncestorOf(item)))
            ADD_FAILURE() << "the screen not shown is read out: " << describe(element.object);
        if (pressable(element.role) && !element.invisible && !element.partOfNamedControl &&
            element.name.trimmed().isEmpty())
            ADD_FAILURE() << "an element without a name, role " << element.role << ": " << describe(element.object);
        if (!element.name.trimmed().isEmpty() && element.role != QAccessible::NoRole)
            named.insert(element.object);
    }
    std::vector<QQuickItem *> controls;
    collectShownControls(window->contentItem(), controls);
    EXPECT_FALSE(controls.empty());
    for (QQuickItem *control : controls)
        if (!named.contains(control))
            ADD_FAILURE() << "a control a screen reader does not find: " << describe(control);
    for (const Wanted &want : wanted) {
        const bool found = std::any_of(tree.cbegin(), tree.cend(), [&](const Exposed &element) {
            return element.role == want.role && element.name.contains(QString::fromUtf8(want.name)) &&
                   (!want.description || element.description.contains(QString::fromUtf8(want.description)));
        });
        EXPECT_TRUE(found) << "no element of role " << want.role << " named \"" << want.name << "\""
                           << (want.description ? std::string(" reading \"") + want.description + "\"" : "");
    }
}

// A turn that waits on the user: a deployment gate and an input request for a branch, four
// specialists working and two tool calls running, and nothing that ends it.
class GatedTurnWindow : public HubWindow
{
public:
    void SetUp() override
    {
        HubWindow::SetUp();
        ASSERT_NO_FATAL_FAILURE(listenAsAScreenReader());
    }

    Json extraScenario() const override
    {
        using scriptedturn::send;
        using scriptedturn::sessionFrame;
        const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
        const Json frames{
            send(sessionFrame(1, "metadata", {{"working", working}, {"parallel", true}}, "tavrilo_liaison"), 300),
            send(sessionFrame(
                2, "tool_start",
                {{"id", "toolu-b"}, {"name", "tavrilo_build_shell_run"}, {"input", {{"command", "make"}}}})),
            send(
                sessionFrame(3, "tool_start", {{"id", "toolu-a"}, {"name", "tavrilo_read_file"}}, "tavrilo_reviewer"))};
        const Json request{{"requestId", "req-1"},
                           {"params",
                            {{"mode", "form"},
                             {"message", "Which branch?"},
                             {"requestedSchema", {{"properties", {{"branch", {{"type", "string"}}}}}}}}},
                           {"requestState", "state-req-1"}};
        return {
            {"turn", {{"*", {{"default", {{"approvals", {scriptedturn::kDeployGate}}, {"elicitations", {request}}}}}}}},
            {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}}}}}}}};
    }

    HubViewState *viewState() const
    {
        return m_window->findChild<QObject *>(QStringLiteral("hubView"))->property("viewState").value<HubViewState *>();
    }

    // Both gates of the turn are on screen.
    bool gatesShown() const { return itemIfShown("approveButton") && itemIfShown("field:req-1:branch"); }
};

// The states a turn passes through, each read as the bridge reads it.
TEST_F(GatedTurnWindow, EveryStateIsReadWithNamedControlsAndNothingOfTheScreenNotShown)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_window = hub.window();
    m_window->resize(1000, 700);
    HubModel *model = hub.model();
    QQuickItem *landing = item("landingSelector");
    QQuickItem *working = nullptr; // made when a project is first entered

    struct State
    {
        const char *name;
        std::function<void()> enter;
        bool workingScreen;
        std::vector<Wanted> wanted;
    };
    const std::vector<State> states{
        {"LandingSignedOut",
         [] {},
         false,
         {{QAccessible::Button, "Sign in"}, {QAccessible::StaticText, "Workspace status: "}}},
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
             model->setPrompt(QStringLiteral("Fix the failing build"));
             ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
             ASSERT_TRUE(waitUntil([&] { return model->running() && gatesShown(); }, 30s))
                 << model->message().toStdString();
         },
         true,
         {{QAccessible::StaticText, "Runtime status: Runtime active"},
          {QAccessible::Button, "Approve"},
          {QAccessible::EditableText, "branch"},
          {QAccessible::Button, "Respond"}}},
        {"ComposerOpen",
         [&] {
             viewState()->openComposer(false);
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("composerText") && item("composerText")->isVisible(); }));
         },
         true,
         {{QAccessible::Dialog, "Give your workforce a task"},
          {QAccessible::EditableText, "Workforce task"},
          {QAccessible::Button, "Save task"}}},
        {"ReleaseReasonOpen",
         [&] {
             viewState()->cancelComposer();
             viewState()->setExpandedReleaseDetails({QStringLiteral("build-green")});
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("closeReason") && item("closeReason")->isVisible(); }));
         },
         true,
         {{QAccessible::Dialog, "build-green"}, {QAccessible::Button, "Close"}}},
        {"BuildShellWithOutput",
         [&] {
             viewState()->setExpandedReleaseDetails({});
             ASSERT_TRUE(waitUntil([&] { return !itemIfShown("closeReason") || !item("closeReason")->isVisible(); }));
             model->setSelectedDocumentTab(QStringLiteral("Build shell"));
             ASSERT_TRUE(waitUntil([&] { return itemIfShown("openShell") && item("openShell")->isEnabled(); }, 20s));
             ASSERT_NO_FATAL_FAILURE(click(item("openShell")));
             ASSERT_TRUE(waitUntil([&] { return model->documents()->shellReady(); }, 20s));
             ASSERT_NO_FATAL_FAILURE(click(item("shellInput")));
             type(QStringLiteral("echo built"));
             QTest::keyClick(m_window, Qt::Key_Return);
             ASSERT_TRUE(waitUntil(
                 [&] { return model->documents()->shellLines()->lastLines().contains(QStringLiteral("echo built")); },
                 20s));
         },
         true,
         {{QAccessible::EditableText, "Shell input"}, {QAccessible::StaticText, "Shell transcript", "echo built"}}},
        {"LandingAgain",
         [&] {
             ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
             ASSERT_TRUE(waitUntil([&] { return !model->hasOwnedCleanup() && !model->closingSession(); }, 30s));
             model->setSelectedProfile(false);
         },
         false,
         {{QAccessible::Button, "Refresh account"}}},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(state.enter());
        if (state.workingScreen)
            working = item("workingScreen");
        QCoreApplication::processEvents();
        expectReadable(m_window, state.workingScreen ? landing : working, state.wanted);
    }

    QTimer::singleShot(0, m_window, [this] { m_window->close(); });
    EXPECT_EQ(hub.exec(), 0);
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
}

// The window driven by keys alone, at its opening size, from sign-in to quit.
class KeyboardTurn : public GatedTurnWindow
{
protected:
    // The focused item's object name, or its type and where it was declared.
    std::string focusName() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        if (!focus || focus == m_window->contentItem())
            return "nothing";
        return focus->objectName().isEmpty() ? "a " + describe(focus) : focus->objectName().toStdString();
    }

    bool focusInPopup() const
    {
        for (QQuickItem *up = m_window->activeFocusItem(); up; up = up->parentItem())
            if (up->inherits("QQuickPopupItem"))
                return up->isVisible();
        return false;
    }

    // The focus is on a control a user sees whole: shown, inside the window and inside the part of
    // its scrolling areas (and any other clipping item) that is in view.
    void expectFocusSeen() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        ASSERT_TRUE(focus && focus != m_window->contentItem()) << "the focus is on nothing";
        EXPECT_TRUE(itemfit::isShown(focus)) << focusName() << " is not shown";
        const QRectF rect = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        const auto inside = [&rect](const QRectF &bound) {
            return bound.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect);
        };
        for (QQuickItem *up = focus->parentItem(); up; up = up->parentItem()) {
            if (up->clip()) {
                EXPECT_TRUE(inside(up->mapRectToScene(QRectF(0, 0, up->width(), up->height()))))
                    << focusName() << " is cut by " << describe(up);
            }
        }
        EXPECT_TRUE(inside(QRectF(0, 0, m_window->width(), m_window->height())))
            << focusName() << " lies outside the window";
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(m_window, key, modifiers);
    }

    // Tab (or Shift+Tab) until `name` has the focus, every control passed on the way seen.
    void tabTo(const char *name, bool backward = false) const
    {
        std::vector<std::string> passed;
        for (int presses = 0; presses < 80; ++presses) {
            press(backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
            // A control remade while it had the focus (a list given new data as the turn goes on)
            // is given it back once the list has settled.
            waitUntil([&] { return focusName() != "nothing"; }, 2s);
            std::string path;
            for (const std::string &step : passed)
                path += step + ", ";
            SCOPED_TRACE("Tab went through " + path);
            ASSERT_NO_FATAL_FAILURE(expectFocusSeen());
            if (focusName() == name)
                return;
            passed.push_back(focusName());
        }
        FAIL() << name << " was not reached";
    }

    // The window's ring is drawn, in the accent colour, around the focused control. A frame lays
    // out what moved before it draws, so the ring's place is read once a frame is drawn.
    void expectRing() const
    {
        auto *keys = m_window->findChild<KeyboardFocus *>();
        ASSERT_TRUE(keys);
        const auto drawn = [&] {
            const QImage shot = m_window->grabWindow();
            const QRectF ring = keys->ringRect();
            const qreal scale = shot.devicePixelRatio();
            const QPoint top(int(ring.center().x() * scale), int((ring.top() + 1) * scale));
            return keys->ringShown() && shot.rect().contains(top) &&
                   shot.pixelColor(top).rgb() == Palette::green().rgb();
        };
        EXPECT_TRUE(waitUntil(drawn, 5s)) << "no ring drawn around " << focusName();
        if (const QByteArray keep = qgetenv("HUB_KEEP_RENDERS"); !keep.isEmpty())
            m_window->grabWindow().save(QString::fromLocal8Bit(keep) + QStringLiteral("/keys-") +
                                        QString::fromStdString(focusName()).replace(u':', u'-') +
                                        QStringLiteral(".png"));
    }
};

TEST_F(KeyboardTurn, ATurnFromSignInToQuitByKeysAlone)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_window = hub.window();
    m_window->resize(1000, 700);
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    // The pointer rests outside the window: hovering a roster column inspects it, which is no key's.
    QCursor::setPos(m_window->screen(), m_window->geometry().topLeft() - QPoint(20, 20));
    HubModel *model = hub.model();

    // A step: its keys (and what they wait for), then the control that has the focus ("|" between
    // the ones that may, "*popup" for any in an open pop-up) and whether its ring is drawn.
    struct KeyStep
    {
        const char *what;
        std::function<void()> keys;
        const char *focus;
        bool ring = true;
    };
    const auto waitFor = [](const std::function<bool()> &done, const char *what) {
        ASSERT_TRUE(waitUntil(done, 30s)) << what;
    };
    const std::vector<KeyStep> steps{
        {"the landing opens on its first control", [] {}, "projectCard", false},
        {"Tab to Sign in and Return signs in",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("signIn"));
             ASSERT_NO_FATAL_FAILURE(expectRing());
             press(Qt::Key_Return);
             waitFor([&] { return model->controlsConnected(); }, "signed in");
             // The sign-in page had the desktop's focus; the window gets it back.
             m_window->requestActivate();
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
             press(Qt::Key_Tab);
         },
         "composerCancel"},
        {"Tab and Return save the task: the focus is back on the task",
         [&] {
             press(Qt::Key_Tab);
             press(Qt::Key_Return);
             waitFor([&] { return model->prompt() == QStringLiteral("Fix the failing build"); }, "the task saved");
         },
         "taskButton"},
        {"Tab and Return run the turn: Stop takes the focus from Run",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("runButton"));
             press(Qt::Key_Return);
             waitFor([&] { return model->running() && gatesShown(); }, "the turn running with its gates");
         },
         "stopButton"},
        {"Tab to Approve, which the Events list brings into view, and Return: the next gate",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("approveButton"));
             ASSERT_NO_FATAL_FAILURE(expectRing());
             press(Qt::Key_Return);
             waitFor([&] { return requests("NativeApproval") == 1 && !model->controlInFlight(); }, "the approval");
         },
         "field:req-1:branch"},
        {"the branch typed, Tab to Respond and Return: with no gate left, the counters",
         [&] {
             type(QStringLiteral("main"));
             ASSERT_NO_FATAL_FAILURE(tabTo("respond"));
             press(Qt::Key_Return);
             waitFor([&] { return !itemIfShown("field:req-1:branch"); }, "the input request answered");
         },
         "counters"},
        {"Tab to a release check's reason and Return opens it on its Close",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("readReason:build-green"));
             press(Qt::Key_Return);
         },
         "closeReason"},
        {"Tab stays in the pop-up", [&] { press(Qt::Key_Tab); }, "closeReason"},
        {"Escape closes it and gives the focus back to its opener", [&] { press(Qt::Key_Escape); },
         "readReason:build-green"},
        {"space opens it again and Return on Close closes it",
         [&] {
             press(Qt::Key_Space);
             waitFor([&] { return focusName() == "closeReason"; }, "the pop-up open");
             press(Qt::Key_Return);
         },
         "readReason:build-green"},
        {"Tab to the header's workspace menu and Return opens it",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("headerWorkspaceMenu"));
             press(Qt::Key_Return);
         },
         "*popup", false},
        {"Escape closes the menu onto its button", [&] { press(Qt::Key_Escape); }, "headerWorkspaceMenu"},
        {"Tab to Interject, Return, the text typed, Tab twice and Return queue it",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tabTo("interjectButton"));
             press(Qt::Key_Return);
             waitFor([&] { return focusName() == "composerText"; }, "the composer open");
             type(QStringLiteral("Keep the old flag"));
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
             press(Qt::Key_Period, Qt::ControlModifier);
             waitFor([&] { return !model->running() && !model->hasOwnedCleanup() && !model->closingSession(); },
                     "the turn interrupted");
         },
         "taskButton"},
    };
    for (const KeyStep &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.keys());
        const std::string wanted = step.focus;
        const auto there = [&] {
            if (wanted == "*popup")
                return focusInPopup();
            return ("|" + wanted + "|").find("|" + focusName() + "|") != std::string::npos;
        };
        ASSERT_TRUE(waitUntil(there, 10s)) << "the focus is on " << focusName() << ", not " << wanted;
        ASSERT_NO_FATAL_FAILURE(expectFocusSeen());
        if (step.ring) {
            ASSERT_NO_FATAL_FAILURE(expectRing());
        }
    }

    // Ctrl+Q quits through the quit guard.
    QTimer::singleShot(0, m_window, [this] { press(Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(hub.exec(), 0);
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
}
} // namespace
