#include "platform/BrowserEngine.h"
#include "platform/GuiApplicationSetup.h"
#include "support/QmlWarnings.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The process is prepared as the window's program prepares it: no browser engine before the
// application object, the shared OpenGL context made on a thread of its own and awaited before a
// window is made (which chooses the windows' scene graph by its renderer), the engine's module
// loaded afterwards (the program loads it once its first frame
// is up, before any page can be asked for; here before any test makes one).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuiApplicationSetup::prepareDeferringBrowserEngine({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication app(argc, argv);
    GuiApplicationSetup::shareOpenGLContextsInBackground();
    GuiApplicationSetup::awaitSharedOpenGLContexts();
    browserengine::load();
    ::testing::InitGoogleTest(&argc, argv);
    qmlwarnings::watch();
    return RUN_ALL_TESTS();
}
