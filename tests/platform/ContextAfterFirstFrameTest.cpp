#include "platform/GuiApplicationSetup.h"
#include "platform/SceneGraphChoice.h"
#include "platform/WebPages.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdio>

// Where the display renders OpenGL in software, the windows draw with the software scene graph and
// need no OpenGL context: the window's program makes the context the browser engine's pages share
// only once its first frame is up, shared from the event loop when made, and a page asked for before
// that waits for it. The context, once shared, is the process's for good, so each scenario runs in a
// process of its own, prepared as the window's program prepares it (this program, started again with
// the scenario's name).

using testsupport::waitUntil;

namespace
{
constexpr int kNoSoftwareDisplay = 77;

int fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

int runScenario(const QByteArray &scenario, int argc, char **argv)
{
    GuiApplicationSetup::prepareDeferringBrowserEngine({});
    QGuiApplication app(argc, argv);
    GuiApplicationSetup::shareOpenGLContextsInBackground();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || scenegraphchoice::environmentChooses() ||
        !scenegraphchoice::xServerRendersInSoftware())
        return kNoSoftwareDisplay;
    GuiApplicationSetup::awaitSharedOpenGLContexts();
    webpages::setPreparation(&GuiApplicationSetup::finishSharingOpenGLContexts);
    QQuickWindow window;
    window.resize(64, 32);
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; });
    window.show();
    if (!waitUntil([&] { return swapped; }, 20s))
        return fail("the window drew no frame");
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return fail("the window did not draw with the software scene graph");
    if (QOpenGLContext::globalShareContext())
        return fail("a context was made before the first frame");
    if (scenario == "ends-before-made") {
        GuiApplicationSetup::shareOpenGLContextsWhenMade();
        return 0;
    }
    // What comes after (the engine's libraries, which look for the context as they load) runs once
    // the context is shared.
    bool after = false;
    bool sharedBefore = false;
    GuiApplicationSetup::shareOpenGLContextsWhenMade([&] {
        after = true;
        sharedBefore = QOpenGLContext::globalShareContext() != nullptr;
    });
    if (scenario == "page-asked-first") {
        webpages::prepare();
        QOpenGLContext *context = QOpenGLContext::globalShareContext();
        if (!context || !context->isValid())
            return fail("the page asked for found no context");
        // The share queued by the thread that made it changes nothing, and what comes after runs.
        if (!waitUntil([&] { return after; }, 60s) || !sharedBefore)
            return fail("what comes after did not run once the context was shared");
        return QOpenGLContext::globalShareContext() == context ? 0 : fail("the shared context was replaced");
    }
    if (!waitUntil([&] { return after; }, 60s))
        return fail("the context was never shared");
    if (!sharedBefore)
        return fail("what comes after ran before the context was shared");
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context->isValid())
        return fail("the shared context is not valid");
    webpages::prepare();
    return QOpenGLContext::globalShareContext() == context ? 0 : fail("a page replaced the shared context");
}

void expectScenario(const char *scenario)
{
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scenario=%1").arg(QLatin1String(scenario))});
    ASSERT_TRUE(program.waitForFinished(120000)) << scenario;
    if (program.exitCode() == kNoSoftwareDisplay)
        GTEST_SKIP() << "the display does not render OpenGL in software";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << scenario;
    EXPECT_EQ(program.exitCode(), 0) << scenario << ": " << program.readAllStandardError().toStdString();
}
} // namespace

TEST(ContextAfterFirstFrame, IsSharedFromTheEventLoopOnceMade)
{
    expectScenario("shared-from-the-event-loop");
}

TEST(ContextAfterFirstFrame, APageAskedForFirstWaitsForIt)
{
    expectScenario("page-asked-first");
}

TEST(ContextAfterFirstFrame, AnApplicationThatEndsFirstWaitsForTheThreadMakingIt)
{
    expectScenario("ends-before-made");
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--scenario="))
            return runScenario(argument.mid(11), argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
