#include "platform/GuiApplicationSetup.h"

#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"
#include "platform/BrowserEngineSandbox.h"
#include "platform/SceneGraphChoice.h"
#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

// Qt's root of shared OpenGL contexts, which AA_ShareOpenGLContexts would make in the application
// object's constructor; the engine and Qt Quick read it when they make their contexts.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace
{
std::optional<std::future<QOpenGLContext *>> s_shareContext;
// The scene graph was chosen without the context (the X server renders in software), which is then
// made once the first frame is up.
bool s_chosenWithoutContext = false;
// What waits for the context being made, run on the application's thread once it is shared.
std::vector<std::function<void()>> s_whenShared;

void deleteUnsharedContext()
{
    if (s_shareContext)
        delete std::exchange(s_shareContext, std::nullopt)->get();
}

void deleteShareContext()
{
    QOpenGLContext *context = qt_gl_global_share_context();
    qt_gl_set_global_share_context(nullptr);
    delete context;
}
} // namespace

void GuiApplicationSetup::prepare(const QByteArrayList &callbackSchemes)
{
    prepareDeferringBrowserEngine(callbackSchemes);
    // The engine's pages are textures in one context shared with every window's scene graph.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (const BrowserEngineApi *engine = browserengine::load())
        engine->initializeQuick();
}

void GuiApplicationSetup::prepareDeferringBrowserEngine(const QByteArrayList &callbackSchemes)
{
    browsersandbox::prepare();
    // The engine reads its schemes once, when it starts; they are registered as its module loads.
    browserengine::setCallbackSchemes(callbackSchemes);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

namespace
{
void shareTheContext();

// Made as the application object would make it with AA_ShareOpenGLContexts, on a thread of its own:
// the first context loads the OpenGL driver, which takes as long as the window's files. One that
// cannot be made (a platform without OpenGL) is kept all the same, as the application object keeps
// it: the engine then draws its pages in software, where without any it would end. Once made, it is
// shared from the event loop, unless the first window has waited for it before
// (awaitSharedOpenGLContexts). An application object destroyed first waits for the thread and
// deletes what it made; the program ends without waiting (leave). Made beside a window that is up,
// it yields the processor to that window.
void makeContextInBackground(bool besideTheWindow)
{
    QCoreApplication *app = QCoreApplication::instance();
    QThread *mainThread = app->thread();
    s_shareContext = std::async(std::launch::async, [app, mainThread, besideTheWindow] {
        if (besideTheWindow)
            threadpriority::yieldToTheWindow();
        auto *context = new QOpenGLContext;
        context->setFormat(QSurfaceFormat::defaultFormat());
        context->create();
        context->moveToThread(mainThread);
        QMetaObject::invokeMethod(
            app,
            [] {
                if (s_shareContext)
                    shareTheContext();
            },
            Qt::QueuedConnection);
        return context;
    });
    static const bool cleanedUp = [] {
        qAddPostRoutine(deleteUnsharedContext);
        return true;
    }();
    Q_UNUSED(cleanedUp);
}
} // namespace

void GuiApplicationSetup::shareOpenGLContextsInBackground()
{
    if (s_shareContext || qt_gl_global_share_context())
        return;
    // Where the X server renders every context in software, its renderer would say nothing new: the
    // windows draw with the software scene graph, and the context is made once the first frame is
    // up. Made before it, the driver's loading (most of the start's processor time on such a
    // display) would take a core from the first frame for what only the browser engine's pages
    // need.
    if (!scenegraphchoice::environmentChooses() && scenegraphchoice::xServerRendersInSoftware()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        s_chosenWithoutContext = true;
        return;
    }
    makeContextInBackground(false);
}

namespace
{
// On the application's thread, once the context is made (or to wait for it, before the first window).
void shareTheContext()
{
    QOpenGLContext *context = s_shareContext->get();
    s_shareContext.reset();
    // Its renderer says whether the display's OpenGL is a software rasteriser, where the windows
    // draw with the software scene graph instead.
    if (!s_chosenWithoutContext)
        scenegraphchoice::followDisplay(context);
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(deleteShareContext);
    for (const std::function<void()> &shared : std::exchange(s_whenShared, {}))
        shared();
}
} // namespace

void GuiApplicationSetup::awaitSharedOpenGLContexts()
{
    if (s_shareContext && !s_chosenWithoutContext)
        shareTheContext();
}

void GuiApplicationSetup::shareOpenGLContextsWhenMade(std::function<void()> shared)
{
    if (qt_gl_global_share_context()) {
        if (shared)
            shared();
        return;
    }
    if (shared)
        s_whenShared.push_back(std::move(shared));
    if (!s_shareContext)
        makeContextInBackground(true);
}

int GuiApplicationSetup::leave(int status)
{
    const bool contextBeingMade =
        s_shareContext && s_shareContext->wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (!contextBeingMade && !browserengine::loadingInBackground())
        return status;
    // The threads end with the process, wherever they are: nothing of theirs is destroyed under them.
    std::fflush(nullptr);
    ::_exit(status);
}

void GuiApplicationSetup::prepareBrowserEngine()
{
    browsersandbox::prepare();
    browserengine::load();
}
