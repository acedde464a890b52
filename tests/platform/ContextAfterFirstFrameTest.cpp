#include "platform/BrowserEngine.h"
#include "platform/GuiApplicationSetup.h"
#include "platform/SceneGraphChoice.h"
#include "platform/WebEngineAuthSession.h"
#include "platform/WebPages.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// Where the display renders OpenGL in software, the windows draw with the software scene graph and
// need no OpenGL context: the window's program makes the context the browser engine's pages share
// only once its first frame is up, shared from the event loop when made, and loads the engine's
// module after it. A page asked for before that waits for both without holding the window's thread,
// which goes on answering. The context, once shared, is the process's for good, so each scenario
// runs in a process of its own, prepared as the window's program prepares it (this program, started
// again with the scenario's name).

using testsupport::waitUntil;

namespace
{
constexpr int kNoSoftwareDisplay = 77;
// The status a scenario leaves the program with.
constexpr int kLeft = 3;

int fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

bool contextShared()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    return context && context->isValid();
}

// The window's preparation of pages: the context shared, then the engine's module loaded.
void prepareAsTheWindow()
{
    webpages::setPreparation([](std::function<void()> settled) {
        GuiApplicationSetup::shareOpenGLContextsWhenMade([settled = std::move(settled)] {
            browserengine::loadInBackground([settled](const BrowserEngineApi *) { settled(); });
        });
    });
}

int runScenario(const QByteArray &scenario, int argc, char **argv)
{
    GuiApplicationSetup::prepareDeferringBrowserEngine({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication app(argc, argv);
    GuiApplicationSetup::shareOpenGLContextsInBackground();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || scenegraphchoice::environmentChooses() ||
        !scenegraphchoice::xServerRendersInSoftware())
        return kNoSoftwareDisplay;
    GuiApplicationSetup::awaitSharedOpenGLContexts();
    prepareAsTheWindow();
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
    // The program's way out, while the context is being made, or the engine's libraries loaded after
    // it: the status it was given, whether the work was still under way or had just ended.
    if (scenario == "leaves-before-made") {
        GuiApplicationSetup::shareOpenGLContextsWhenMade();
        return GuiApplicationSetup::leave(kLeft);
    }
    if (scenario == "leaves-while-the-engine-loads") {
        bool loading = false;
        GuiApplicationSetup::shareOpenGLContextsWhenMade([&loading] {
            browserengine::loadInBackground();
            loading = true;
        });
        if (!waitUntil([&] { return loading; }, 60s))
            return fail("the context was never shared");
        return GuiApplicationSetup::leave(kLeft);
    }
    if (scenario == "shared-from-the-event-loop") {
        // What comes after (the engine's libraries, which look for the context as they load) runs
        // once the context is shared. The window's first frames may ask twice: neither call waits.
        int after = 0;
        bool sharedBefore = true;
        for (int i = 0; i < 2; ++i)
            GuiApplicationSetup::shareOpenGLContextsWhenMade([&] {
                ++after;
                sharedBefore = sharedBefore && contextShared();
            });
        if (after > 0 || QOpenGLContext::globalShareContext())
            return fail("asking for the context waited for it");
        if (!waitUntil([&] { return after == 2; }, 60s))
            return fail("the context was never shared");
        if (!sharedBefore)
            return fail("what comes after ran before the context was shared");
        QOpenGLContext *context = QOpenGLContext::globalShareContext();
        bool again = false;
        GuiApplicationSetup::shareOpenGLContextsWhenMade([&] { again = true; });
        if (!again)
            return fail("once shared, what comes after did not run at once");
        return QOpenGLContext::globalShareContext() == context ? 0 : fail("the shared context was replaced");
    }
    if (scenario == "page-asked-first") {
        // A page asked for before the first frame's work: it starts the preparation and waits for
        // it, and the window's thread goes on meanwhile.
        bool made = false;
        bool settledBefore = false;
        QObject page;
        webpages::whenReady(&page, [&] {
            made = true;
            settledBefore = contextShared() && browserengine::loaded();
        });
        if (made || webpages::ready() || QOpenGLContext::globalShareContext())
            return fail("the page's request waited for the context");
        if (!waitUntil([&] { return made; }, 60s))
            return fail("the page waited for ever");
        if (!settledBefore)
            return fail("the page was made before the context was shared and the engine loaded");
        // The first frame's work, coming after, finds everything done.
        QOpenGLContext *context = QOpenGLContext::globalShareContext();
        webpages::prepare();
        bool after = false;
        GuiApplicationSetup::shareOpenGLContextsWhenMade([&] { after = true; });
        if (!after || QOpenGLContext::globalShareContext() != context)
            return fail("the context was made again");
        // A page whose view is gone by then is never made.
        bool orphanMade = false;
        {
            QObject gone;
            webpages::setPreparation(
                [](std::function<void()> settled) { QMetaObject::invokeMethod(qApp, settled, Qt::QueuedConnection); });
            webpages::whenReady(&gone, [&] { orphanMade = true; });
        }
        bool later = false;
        QObject stays;
        webpages::whenReady(&stays, [&] { later = true; });
        if (!waitUntil([&] { return later; }, 20s))
            return fail("a page waited for ever");
        return orphanMade ? fail("a page was made for a view that is gone") : 0;
    }
    if (scenario == "sign-in-before-the-engine") {
        // The sign-in page asked for before the engine's module is loaded: the start returns at
        // once, and the window shows once the engine is there.
        WebEngineAuthSession session;
        bool ended = false;
        WebAuthSession::Error error = WebAuthSession::Error::None;
        const bool started = session.start({QUrl(QStringLiteral("https://signin.example.invalid/login")),
                                            QStringLiteral("tavrilo-code"),
                                            {QStringLiteral("signin.example.invalid")}},
                                           [&](const QUrl &, WebAuthSession::Error e) {
                                               ended = true;
                                               error = e;
                                           });
        if (!started)
            return fail("the sign-in did not start");
        if (browserengine::loaded() || QOpenGLContext::globalShareContext())
            return fail("the sign-in's start waited for the engine");
        const auto signInShown = [&] {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            return std::any_of(windows.cbegin(), windows.cend(),
                               [&](QWindow *w) { return w != &window && w->isVisible(); });
        };
        if (!waitUntil([&] { return signInShown() || ended; }, 60s))
            return fail("the sign-in window never showed");
        if (ended)
            return fail("the sign-in ended without its window");
        session.cancel();
        return ended && error == WebAuthSession::Error::CanceledLogin ? 0 : fail("the sign-in did not end cancelled");
    }
    return fail("no such scenario");
}

void expectScenario(const char *scenario, int status = 0)
{
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--scenario=%1").arg(QLatin1String(scenario))});
    ASSERT_TRUE(program.waitForFinished(120000)) << scenario;
    if (program.exitCode() == kNoSoftwareDisplay)
        GTEST_SKIP() << "the display does not render OpenGL in software";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << scenario;
    EXPECT_EQ(program.exitCode(), status) << scenario << ": " << program.readAllStandardError().toStdString();
}
} // namespace

TEST(ContextAfterFirstFrame, IsSharedFromTheEventLoopOnceMadeAndNeverWaitedFor)
{
    expectScenario("shared-from-the-event-loop");
}

TEST(ContextAfterFirstFrame, APageAskedForFirstWaitsForItWithoutHoldingTheWindow)
{
    expectScenario("page-asked-first");
}

TEST(ContextAfterFirstFrame, ASignInAskedForBeforeTheEngineWaitsForItWithoutHoldingTheWindow)
{
    expectScenario("sign-in-before-the-engine");
}

TEST(ContextAfterFirstFrame, AnApplicationThatEndsFirstWaitsForTheThreadMakingIt)
{
    expectScenario("ends-before-made");
}

TEST(ContextAfterFirstFrame, AProgramThatLeavesWhileItOrTheEngineIsMadeEndsWithItsStatus)
{
    for (const char *scenario : {"leaves-before-made", "leaves-while-the-engine-loads"})
        expectScenario(scenario, kLeft);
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
