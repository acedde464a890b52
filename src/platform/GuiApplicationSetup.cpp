#include "platform/GuiApplicationSetup.h"

#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"
#include "platform/BrowserEngineSandbox.h"

#include <QCoreApplication>
#include <QQuickWindow>

void GuiApplicationSetup::prepare(const QByteArrayList &callbackSchemes)
{
    prepareDeferringBrowserEngine(callbackSchemes);
    if (const BrowserEngineApi *engine = browserengine::load())
        engine->initializeQuick();
}

void GuiApplicationSetup::prepareDeferringBrowserEngine(const QByteArrayList &callbackSchemes)
{
    browsersandbox::prepare();
    // The engine reads its schemes once, when it starts; they are registered as its module loads.
    browserengine::setCallbackSchemes(callbackSchemes);
    // The engine's pages are textures in one context shared with every window's scene graph. With
    // both settled here, the engine's libraries can be loaded once the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void GuiApplicationSetup::prepareBrowserEngine()
{
    browsersandbox::prepare();
    browserengine::load();
}
