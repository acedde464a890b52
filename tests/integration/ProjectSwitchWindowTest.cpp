// Projects switched in the workspace window while a turn runs with long lists on screen: four
// thousand waiting gates, a journal of hundreds of events, pages of thinking, positions and running
// tool calls. Each switch leaves the working screen for the landing (which stops the turn), enters
// the other project and starts the turn again. The lists are emptied and filled while their rows are
// still being made; any QML warning fails the case, as it fails every window test.
#include "integration/WindowFixture.h"

#include "app/HubApplication.h"
#include "integration/ScriptedTurn.h"
#include "project/NativeProjects.h"
#include "session/EventMerge.h"
#include "session/HubActions.h"
#include "session/HubModel.h"
#include "session/RunningToolsModel.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace windowtest;

namespace
{
using scriptedturn::kDeployGate;
using scriptedturn::send;
using scriptedturn::sessionFrame;

constexpr int kGates = 4000;
constexpr int kTexts = 300;
constexpr int kThoughts = 200;
constexpr int kStreamed = 3000;

class ProjectSwitches : public HubWindow
{
public:
    Json extraScenario() const override
    {
        Json gates = Json::array();
        for (int i = 0; i < kGates; ++i) {
            Json gate = kDeployGate;
            gate["id"] = "w" + std::to_string(i);
            gate["summary"] = "Ship build " + std::to_string(i) + " to the staging environment";
            gates.push_back(std::move(gate));
        }
        const char *agents[] = {"tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
        int seq = 0;
        Json frames = Json::array();
        const auto frame = [&](const char *kind, Json payload, const char *agent = "tavrilo_builder", int delayMs = 0) {
            frames.push_back(send(sessionFrame(++seq, kind, std::move(payload), agent), delayMs));
        };
        frame("metadata",
              {{"working", {"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"}},
               {"parallel", true},
               {"outputTokens", 1200},
               {"latencyMs", 4000}},
              "tavrilo_liaison", 300);
        Json positions = Json::array();
        for (const char *agent : agents)
            positions.push_back({{"owner", agent},
                                 {"position", std::string("Keep the parser's errors as ") + agent + " wrote them"},
                                 {"confidence", 0.8},
                                 {"depends_on", Json::array()},
                                 {"conflicts_with", Json::array()}});
        frame("text", {{"reconciliation", positions}}, "tavrilo_architect");
        frame("tool_start", {{"id", "toolu-b"}, {"name", "tavrilo_build_shell_run"}, {"input", {{"command", "make"}}}});
        frame("tool_start", {{"id", "toolu-a"}, {"name", "tavrilo_read_file"}}, "tavrilo_reviewer");
        frame("hook", {{"phase", "approval_pending"}, {"toolUseId", "w0"}});
        for (int i = 0; i < kThoughts; ++i)
            frame(
                "reasoning",
                {{"text", "Step " + std::to_string(i) + ": the build log names the linker flags.\nCheck them next.\n"}},
                agents[i % 3]);
        for (int i = 0; i < kTexts; ++i)
            frame("text", {{"text", "Progress note " + std::to_string(i) + " on the failing build."}}, agents[i % 3]);
        // Then the turn goes on, a thought and a note every 10 ms, through the switches.
        for (int i = 0; i < kStreamed; ++i) {
            frame("reasoning", {{"text", "Later step " + std::to_string(i) + ": still reading.\n"}}, agents[i % 3], 10);
            frame("text", {{"text", "Later note " + std::to_string(i) + "."}}, agents[i % 3]);
        }
        return {
            {"turn", {{"*", {{"default", {{"approvals", gates}}}}}}},
            {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}, {"keepAliveMs", 1000}}}}}}}};
    }

    // Starts the turn of the project entered and waits until its lists are long.
    void startTurn(HubModel *model)
    {
        model->setPrompt(QStringLiteral("Fix the failing build"));
        ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
        ASSERT_TRUE(waitUntil(
            [&] {
                return model->running() && model->eventProjection().approvals.size() == kGates &&
                       model->events().size() == eventmerge::kKeptEvents && model->activeToolsModel()->count() == 2;
            },
            60s))
            << model->message().toStdString() << " gates " << model->eventProjection().approvals.size() << " events "
            << model->events().size();
    }

    // Turns the wheel `notches` notches over the list called `name` (down for a positive count), as a
    // hand turns it briskly, and waits for the list to stop.
    void turnWheel(const char *name, int notches)
    {
        // A list inside a row of the gates list goes when the wheel, at its end, scrolls that list on.
        const QPointer<QQuickItem> list = item(name);
        ASSERT_TRUE(list);
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent turn(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_window, &turn);
            QTest::qWait(15);
        }
        ASSERT_TRUE(waitUntil([&] { return !list || !list->property("moving").toBool(); }));
    }

    QTemporaryDir m_other;
};

TEST_F(ProjectSwitches, DuringALiveTurnWithLongListsWarnOfNothing)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    ASSERT_NO_FATAL_FAILURE(signIn(hub));
    HubModel *model = hub.model();
    m_window = hub.window();
    m_window->resize(1440, 900);
    // The other project is in the history, as one entered before.
    const QString home = QDir(m_project.path()).canonicalPath();
    const QString other = QDir(m_other.path()).canonicalPath();
    NativeProjects::recent(m_appID, model->userID(), QStringLiteral("tenant-a"), other);
    NativeProjects::recent(m_appID, model->userID(), QStringLiteral("tenant-a"), home);
    ASSERT_NO_FATAL_FAILURE(click(item("projectCard")));
    ASSERT_TRUE(waitUntil([&] { return item("workingScreen")->isVisible(); }));

    for (const QString &next : {other, home, other, home, other, home, other}) {
        SCOPED_TRACE(next.toStdString());
        ASSERT_NO_FATAL_FAILURE(startTurn(model));
        // The thinking open and followed to its end as it streams, the gates turned down and back.
        if (!item("thinkingBody")->isVisible()) {
            ASSERT_NO_FATAL_FAILURE(click(item("thinkingHeader")));
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(waitUntil([&] {
                QQuickItem *body = itemIfShown("thinkingBody");
                return body && body->isVisible();
            }));
            ASSERT_NO_FATAL_FAILURE(turnWheel("thinkingBody", 20));
            ASSERT_NO_FATAL_FAILURE(turnWheel("gatesViewport", 20));
            ASSERT_NO_FATAL_FAILURE(turnWheel("gatesViewport", -60));
        }
        // The switch: back to the landing, which stops the turn, the other project chosen from the
        // history and entered.
        ASSERT_NO_FATAL_FAILURE(click(item("profileButton")));
        ASSERT_TRUE(waitUntil([&] { return item("landingSelector")->isVisible() && !model->running(); }, 30s))
            << model->message().toStdString();
        model->actions()->selectRecentProject(next);
        ASSERT_TRUE(waitUntil(
            [&] { return model->configuration() && model->configuration()->root == next && !model->projectOpening(); },
            30s))
            << model->message().toStdString();
        ASSERT_NO_FATAL_FAILURE(click(item("projectCard")));
        ASSERT_TRUE(waitUntil([&] { return item("workingScreen")->isVisible(); }));
    }
    EXPECT_EQ(closeAndQuit(hub), 0);
}
} // namespace
