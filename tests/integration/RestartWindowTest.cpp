// A turn the window ran, left by each road a user takes out of it, and the hub started again on the
// same journal: the working screen, entered again by "Open workspace", shows no turn running. The
// journal's last word on the turn is still its working specialists, but no process runs it any more.
#include "integration/ScriptedTurn.h"
#include "integration/WindowFixture.h"

#include <csignal>
#include <functional>

namespace
{
using namespace windowtest;

class RestartAfterATurn;

struct Road
{
    const char *name;
    // Leaves the running turn: does what comes before the application's loop runs again, and
    // returns what is done once it runs; the hub then quits.
    std::function<std::function<void()>(RestartAfterATurn &, HubApplication &)> leave;
};

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

// Whether a text shown under `under` reads `text`.
bool shows(QQuickItem *under, const QString &text)
{
    if (!under->isVisible() || under->opacity() <= 0)
        return false;
    if (under->property("text").toString() == text)
        return true;
    const QList<QQuickItem *> children = under->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *child) { return shows(child, text); });
}

class RestartAfterATurn : public HubWindow, public ::testing::WithParamInterface<Road>
{
public:
    Json extraScenario() const override
    {
        using scriptedturn::send;
        using scriptedturn::sessionFrame;
        const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder"};
        const Json frames{send(sessionFrame(1, "metadata", {{"working", working}, {"parallel", true}}), 100)};
        return {{"turn", {{"*", {{"default", Json::object()}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}}}}}}}};
    }

    // The project entered from the landing selector, as "Open workspace" does.
    void enter(HubApplication &hub)
    {
        m_window = hub.window();
        ASSERT_TRUE(waitUntil(
            [&] {
                return hub.model()->controlsConnected() && itemIfShown("projectCard") &&
                       item("projectCard")->isEnabled();
            },
            30s))
            << hub.model()->message().toStdString();
        ASSERT_NO_FATAL_FAILURE(click(item("projectCard")));
        ASSERT_TRUE(waitUntil([&] { return itemIfShown("statusWord") && item("statusWord")->isVisible(); }, 10s));
    }

    // Signed in, the project entered and a turn started by Run.
    void run(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        ASSERT_NO_FATAL_FAILURE(signIn(hub));
        ASSERT_NO_FATAL_FAILURE(enter(hub));
        hub.model()->setPrompt(QStringLiteral("Fix the failing build"));
        ASSERT_TRUE(waitUntil([&] { return item("runButton")->isEnabled(); }, 10s));
        ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
    }

    // Ctrl+Q, a shortcut of the application, which Qt takes only while the application is active:
    // the window is made active first, as a user's click on it makes it. (Run after other cases,
    // the application may still be active from them; run alone, it need not be.)
    std::function<void()> ctrlQ()
    {
        m_window->requestActivate();
        EXPECT_TRUE(waitUntil([&] {
            return m_window->isActive() && QGuiApplication::applicationState() == Qt::ApplicationActive;
        })) << "the window did not become active: Ctrl+Q would be ignored";
        return [this] { QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier); };
    }
};

TEST_P(RestartAfterATurn, ShowsNoTurnRunning)
{
    {
        HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
        ASSERT_NO_FATAL_FAILURE(run(hub));
        HubModel *model = hub.model();
        ASSERT_TRUE(waitUntil([&] { return !model->activeSpecialists().isEmpty(); }, 30s))
            << model->message().toStdString();
        ASSERT_TRUE(shows(m_window->contentItem(), QStringLiteral("LIVE ROUND")));
        EXPECT_EQ(quitThrough(hub, GetParam().leave(*this, hub), GetParam().name), 0);
        EXPECT_FALSE(model->hasOwnedCleanup());
    }

    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    ASSERT_NO_FATAL_FAILURE(enter(hub));
    HubModel *model = hub.model();
    // The journal read again: the pass that merges the turn's working specialists also asks, before
    // the window is drawn again, whether any process runs that turn.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<WorkspaceEvent> &events = model->events();
            return std::any_of(events.cbegin(), events.cend(),
                               [](const WorkspaceEvent &e) { return e.kind == QLatin1StringView("metadata"); });
        },
        10s));
    EXPECT_FALSE(model->running());
    EXPECT_FALSE(shows(m_window->contentItem(), QStringLiteral("LIVE ROUND")));
    EXPECT_FALSE(shows(m_window->contentItem(), QStringLiteral("Observing another client")));
    EXPECT_EQ(closeAndQuit(hub), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RestartAfterATurn,
    ::testing::Values(
        // The project button stops the turn and shows the landing selector; then Ctrl+Q.
        Road{"TheProjectButtonThenCtrlQ",
             [](RestartAfterATurn &t, HubApplication &hub) {
                 t.click(t.item("profileButton"));
                 EXPECT_TRUE(waitUntil(
                     [&] { return !hub.model()->selectedProfile() && !hub.model()->closingSession(); }));
                 return t.ctrlQ();
             }},
        // Ctrl+Q while the turn runs: the quit guard stops it.
        Road{"CtrlQ", [](RestartAfterATurn &t, HubApplication &) { return t.ctrlQ(); }},
        // The desktop session ends (a logout): the session manager's die request, which closes the
        // window through its guard.
        Road{"TheDesktopSessionsEnd", [](RestartAfterATurn &, HubApplication &) -> std::function<void()> {
                 return [] {
                     QEvent die(QEvent::Quit);
                     QCoreApplication::sendEvent(qGuiApp, &die);
                 };
             }}),
    [](const auto &info) { return std::string(info.param.name); });

// The turn's realtime connection is still opening (the platform never acknowledges it) when the user
// quits: the quit ends the connection opening on its own thread and the hub exits at once, its
// turn stopped before its start went out, so that there is no session to stop on the platform.
class QuitWhileConnecting : public RestartAfterATurn
{
public:
    Json extraScenario() const override
    {
        return {{"turn", {{"*", {{"default", Json::object()}}}}},
                {"realtime", {{"*", {{"default", {{"handshake", "silent"}}}}}}}};
    }

    bool realtimeLogged(const char *event) const
    {
        const std::vector<Json> entries = SharedStandIn::get().logEntries(m_cursor).entries;
        return std::any_of(entries.cbegin(), entries.cend(), [event](const Json &entry) {
            return entry["kind"] == "realtime" && entry.value("event", "") == event;
        });
    }
};

TEST_P(QuitWhileConnecting, EndsTheConnectionAndExits)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(run(hub));
    HubModel *model = hub.model();
    ASSERT_TRUE(waitUntil([&] { return realtimeLogged("connection_init"); }, 30s)) << model->message().toStdString();
    EXPECT_EQ(quitThrough(hub, GetParam().leave(*this, hub), GetParam().name), 0);
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_TRUE(waitUntil([&] { return realtimeLogged("closed"); }));
    EXPECT_EQ(requests("NativeStart"), 0u);
    EXPECT_EQ(requests("NativeStop"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, QuitWhileConnecting,
    ::testing::Values(Road{"CtrlQ", [](RestartAfterATurn &t, HubApplication &) { return t.ctrlQ(); }},
                      Road{"SIGTERM",
                           [](RestartAfterATurn &, HubApplication &) -> std::function<void()> {
                               return [] { ::raise(SIGTERM); };
                           }}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
