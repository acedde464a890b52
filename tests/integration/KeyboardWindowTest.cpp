// The workspace window as a screen reader reads it and as a user who works by keyboard drives it:
// the accessibility tree Qt hands the desktop's bridge in each state a turn passes through, and a
// turn from sign-in to quit by key presses alone, with the focus checked after every key.
#include "integration/WindowFixture.h"

#include "integration/ScriptedTurn.h"
#include "ui/HubViewState.h"
#include "ui/ItemFit.h"
#include "ui/KeyboardFocus.h"
#include "ui/Palette.h"

#include <QAccessible>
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
};

void walk(QAccessibleInterface *element, std::vector<Exposed> &out, int depth = 0)
{
    if (!element || !element->isValid() || depth > 200)
        return;
    out.push_back({element->role(), element->text(QAccessible::Name), element->text(QAccessible::Description),
                   bool(element->state().invisible), element->object()});
    for (int i = 0; i < element->childCount(); ++i)
        walk(element->child(i), out, depth + 1);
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
        if (pressable(element.role) && !element.invisible && element.name.trimmed().isEmpty())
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
} // namespace
