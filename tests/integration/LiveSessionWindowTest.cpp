// The workspace window during a turn that stays running: a SIGTERM and the desktop session's end
// stop the turn once before the hub quits, a session save keeps it, and a whole turn is steered with
// the working screen's own controls.
#include "integration/WindowFixture.h"

#include "app/HubApplication.h"
#include "integration/ScriptedTurn.h"
#include "session/HubModel.h"
#include "ui/ImageDifference.h"
#include "ui/shared/HubViewState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSessionManager>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <csignal>

using namespace windowtest;

namespace
{
// A turn that stays running: once the start is in, four roles work in parallel and two tool calls
// run (so the tool picker shows), and nothing ends them.
class LiveSession : public HubWindow
{
public:
    Json extraScenario() const override
    {
        using scriptedturn::send;
        using scriptedturn::sessionFrame;
        const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
        const Json frames{
            send(sessionFrame(1, "metadata",
                              {{"working", working}, {"parallel", true}, {"outputTokens", 1200}, {"latencyMs", 4000}},
                              "tavrilo_liaison"),
                 300),
            send(sessionFrame(2, "text", {{"text", "Reading the build log."}}, "tavrilo_architect")),
            send(sessionFrame(
                3, "tool_start",
                {{"id", "toolu-b"}, {"name", "tavrilo_build_shell_run"}, {"input", {{"command", "make"}}}})),
            send(
                sessionFrame(4, "tool_start", {{"id", "toolu-a"}, {"name", "tavrilo_read_file"}}, "tavrilo_reviewer"))};
        return {{"turn", {{"*", {{"default", Json::object()}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}}}}}}}};
    }

    // Waits for the composer sheet to open with its text ready for typing: the user types at once.
    void focusComposer()
    {
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *text = itemIfShown("composerText");
            return text && text->isVisible() && text->window() == m_window && text->height() > 0;
        }));
        ASSERT_TRUE(waitUntil([&] { return item("composerText")->hasActiveFocus(); }));
    }

    // Opens the window, signs in and starts the turn, which then runs until it is stopped.
    void startTurn(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        ASSERT_NO_FATAL_FAILURE(signIn(hub));
        HubModel *model = hub.model();
        model->setPrompt(QStringLiteral("Fix the failing build"));
        awaitFor(model->execute(), 20s);
        ASSERT_TRUE(model->hasOwnedCleanup()) << model->message().toStdString();
    }

    // Whether the composer sheet has gone, so that clicks reach the working screen again.
    bool composerGone() const
    {
        QQuickItem *text = itemIfShown("composerText");
        return !text || !text->isVisible();
    }
};

TEST_F(LiveSession, SigtermStopsTheSessionOnceThenTheHubQuits)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    // The first signal starts the clean-up; a second one while it runs starts nothing more.
    int signalsSent = 0;
    QObject::connect(model, &HubModel::closingSessionChanged, model, [&] {
        if (model->closingSession() && signalsSent == 1) {
            ++signalsSent;
            std::raise(SIGTERM);
        }
    });
    const auto signal = [&] {
        ++signalsSent;
        std::raise(SIGTERM);
    };
    EXPECT_EQ(quitThrough(hub, signal, "SIGTERM"), 0);
    EXPECT_EQ(signalsSent, 2);
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_EQ(requests("NativeStop"), 1u);
}

// What the session manager's requests reach the hub as, on xcb: a save (with or without a logout to
// follow) is the application's commitDataRequest and saveStateRequest, and the desktop saving its
// session leaves the hub and its turn running. The end of the session is the manager's die request,
// which Qt delivers as QEvent::Quit to the application: it closes the window, whose guard stops the
// turn once before the hub quits.
TEST_F(LiveSession, ASessionSaveKeepsTheTurnAndTheEndOfTheSessionStopsItOnce)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    auto *manager = qGuiApp->findChild<QSessionManager *>();
    ASSERT_TRUE(manager);
    Q_EMIT qGuiApp->commitDataRequest(*manager);
    Q_EMIT qGuiApp->saveStateRequest(*manager);
    EXPECT_FALSE(hub.quitGuard().terminationPending());
    EXPECT_FALSE(model->closingSession());
    EXPECT_TRUE(model->running());
    EXPECT_TRUE(hub.window()->isVisible());

    const auto endOfTheSession = [] {
        QEvent die(QEvent::Quit);
        QCoreApplication::sendEvent(qGuiApp, &die);
    };
    EXPECT_EQ(quitThrough(hub, endOfTheSession, "The end of the desktop session"), 0);
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_EQ(requests("NativeStop"), 1u);
}

// What the window shows inside `item`, as the screen has it now.
QImage shotOf(QQuickWindow *window, QQuickItem *item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal scale = window->effectiveDevicePixelRatio();
    const QRect pixels(QPointF(area.topLeft() * scale).toPoint(), QPointF(area.bottomRight() * scale).toPoint());
    return window->grabWindow().copy(pixels).convertToFormat(QImage::Format_RGBA8888);
}

// The entry titled `title` of the open popup of `comboBox`, once it is shown.
QQuickItem *popupEntry(QQuickItem *comboBox, const QString &title)
{
    auto *popup = comboBox->property("popup").value<QObject *>();
    if (!popup || !popup->property("opened").toBool())
        return nullptr;
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *under) -> QQuickItem * {
        for (QQuickItem *child : under->childItems()) {
            if (child->inherits("QQuickAbstractButton") && child->isVisible() && child->property("text") == title)
                return child;
            if (QQuickItem *found = find(child))
                return found;
        }
        return nullptr;
    };
    return content ? find(content) : nullptr;
}

// A whole turn steered with the working screen's own controls, by mouse and keyboard: the task typed
// into the composer, run; the roster's lanes move while the specialists work; an interjection typed
// and queued; pause and resume; one of two running tool calls chosen in the picker and skipped;
// stop. The platform sees one start, one stop and each control once, for the session started.
TEST_F(LiveSession, AWholeTurnIsSteeredFromTheWorkingScreen)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    ASSERT_NO_FATAL_FAILURE(signIn(hub));
    HubModel *model = hub.model();
    m_window = hub.window();
    m_window->resize(1280, 960);
    auto *state =
        m_window->findChild<QObject *>(QStringLiteral("hubView"))->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    // The suite runs under reduced motion, where the lanes hold still; here the desktop animates.
    state->setReduceMotion(false);
    model->setSelectedProfile(true);
    ASSERT_TRUE(waitUntil([&] { return item("workingScreen")->isVisible() && item("workingScreen")->height() > 900; }));
    EXPECT_FALSE(item("runButton")->isEnabled()); // no task yet

    ASSERT_NO_FATAL_FAILURE(click(item("taskButton")));
    ASSERT_NO_FATAL_FAILURE(focusComposer());
    type(QStringLiteral("Fix the failing build"));
    ASSERT_NO_FATAL_FAILURE(click(item("composerPrimary")));
    ASSERT_TRUE(waitUntil([&] { return composerGone() && item("runButton")->isEnabled(); }));
    EXPECT_EQ(model->prompt(), QStringLiteral("Fix the failing build"));

    ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
    ASSERT_TRUE(waitUntil([&] { return model->hasOwnedCleanup() && model->running(); }, 20s))
        << model->message().toStdString();
    const QString session = model->sessionID();
    const Json inSession{{"sessionId", session.toStdString()}};
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));
    EXPECT_FALSE(item("runButton")->isEnabled()); // one turn at a time

    // The specialists' frames arrive: the roster counts them and the lanes animate.
    ASSERT_TRUE(waitUntil(
        [&] { return item("roundWidthValue")->property("text").toString() == QStringLiteral("3 / 5 specialists"); },
        20s))
        << item("roundWidthValue")->property("text").toString().toStdString();
    QQuickItem *lanes = item("lanes");
    const QRectF lanesArea = lanes->mapRectToScene(QRectF(0, 0, lanes->width(), lanes->height()));
    ASSERT_TRUE(QRectF(0, 0, m_window->width(), m_window->height()).contains(lanesArea));
    QImage before = shotOf(m_window, lanes);
    // Frames some hundred milliseconds apart; on a busy machine the next drawn frame may come later.
    // The lanes take the room the roster leaves, so they change height as the roster's rows fill in:
    // a shot of another size starts the comparison again (a new size is not movement).
    EXPECT_TRUE(waitUntil([&] {
        const QImage after = shotOf(m_window, lanes);
        if (after.size() != before.size()) {
            before = after;
            return false;
        }
        return largestDifference(before, after) > 0;
    })) << "the lanes did not move";

    ASSERT_NO_FATAL_FAILURE(click(item("interjectButton")));
    ASSERT_NO_FATAL_FAILURE(focusComposer());
    EXPECT_TRUE(state->composingInterjection());
    type(QStringLiteral("Keep the old flag"));
    ASSERT_NO_FATAL_FAILURE(click(item("composerPrimary")));
    ASSERT_TRUE(waitUntil([&] { return !variablesOf("NativeInterject", m_cursor).empty() && composerGone(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(variablesOf("NativeInterject", m_cursor).at(0)["input"],
              (Json{{"sessionId", session.toStdString()}, {"text", "Keep the old flag"}}));

    // Pause, then resume once the pause is in: the button and the status word follow the platform.
    ASSERT_TRUE(waitUntil([&] { return item("pauseButton")->isEnabled(); }, 20s));
    EXPECT_EQ(item("pauseButton")->property("text").toString(), QStringLiteral("Pause"));
    ASSERT_NO_FATAL_FAILURE(click(item("pauseButton")));
    ASSERT_TRUE(waitUntil([&] { return model->operatorPaused() && item("pauseButton")->isEnabled(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(item("pauseButton")->property("text").toString(), QStringLiteral("Resume"));
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Paused"));
    ASSERT_NO_FATAL_FAILURE(click(item("pauseButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->operatorPaused() && item("pauseButton")->isEnabled(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));
    const std::vector<Json> runStates = variablesOf("NativeRunState", m_cursor);
    ASSERT_EQ(runStates.size(), 2u);
    EXPECT_EQ(runStates[0]["input"].value("state", ""), "paused");
    EXPECT_EQ(runStates[1]["input"].value("state", ""), "running");

    // Two calls run: Skip waits for a choice in the picker, which lists them.
    QQuickItem *picker = item("toolPicker");
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible(); }, 20s));
    EXPECT_FALSE(item("skipButton")->isEnabled());
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Choose tool"));
    EXPECT_EQ(model->activeToolsModel()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(click(picker));
    QQuickItem *builderCall = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (builderCall = popupEntry(picker, QStringLiteral("tavrilo_builder · tavrilo_build_shell_run"))) !=
               nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(click(builderCall));
    ASSERT_TRUE(waitUntil([&] { return item("skipButton")->isEnabled(); }));
    EXPECT_EQ(model->selectedSkipID(), QStringLiteral("toolu-b"));
    ASSERT_NO_FATAL_FAILURE(click(item("skipButton")));
    ASSERT_TRUE(
        waitUntil([&] { return !variablesOf("NativeSkip", m_cursor).empty() && !model->controlInFlight(); }, 20s))
        << model->message().toStdString();
    const Json skipped = variablesOf("NativeSkip", m_cursor).at(0)["input"];
    EXPECT_EQ(skipped.value("sessionId", ""), session.toStdString());
    EXPECT_EQ(skipped.value("toolUseId", ""), "toolu-b");
    EXPECT_EQ(skipped.value("tool", ""), "tavrilo_build_shell_run");

    ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->hasOwnedCleanup() && !model->closingSession(); }, 30s))
        << model->message().toStdString();
    EXPECT_TRUE(waitUntil([&] { return requests("NativeStop") == 1; }, 10s)) << requests("NativeStop");
    EXPECT_EQ(variablesOf("NativeStop", m_cursor).at(0), inSession);
    EXPECT_EQ(requests("NativeStart"), 1u);
    EXPECT_EQ(requests("NativeInterject"), 1u);
    EXPECT_EQ(requests("NativeRunState"), 2u);
    EXPECT_EQ(requests("NativeSkip"), 1u);
    EXPECT_NE(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));

    EXPECT_EQ(closeAndQuit(hub), 0);
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
}
} // namespace
