#include "platform/GuiApplicationSetup.h"

#include "platform/WebEngineAuthSession.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <utility>

#include <unistd.h>

void GuiApplicationSetup::prepare(const QByteArrayList &callbackSchemes)
{
    prepareBrowserEngine();
    // The engine reads its schemes once, when it starts.
    WebEngineAuthSession::registerCallbackSchemes(callbackSchemes);
    // The engine's pages are textures in one context shared with every window's scene graph.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QtWebEngineQuick::initialize();
}

void GuiApplicationSetup::prepareBrowserEngine()
{
    static bool prepared = false;
    if (std::exchange(prepared, true) || ::geteuid() != 0)
        return;
    // Read by the engine when it starts, which is when the first web view appears.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    static constexpr char kNotice[] = "The browser engine runs without its sandbox because the hub runs as root.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}
