#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineLogging.h"
#include "platform/GuiApplicationSetup.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The process is prepared as the window's program prepares it: no browser engine before the
// application object, the shared OpenGL context made on a thread of its own and awaited before a
// window is made (which chooses the windows' scene graph by its renderer, or by the X server's
// extensions where it renders in software), the context made the shared one and the engine's
// module loaded afterwards (the program does both once its first frame is up, before any page can
// be asked for; here before any test makes one).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuiApplicationSetup::prepareDeferringBrowserEngine({QByteArrayLiteral("tavrilo-code")});
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    browserlogging::quiet(arguments);
    QGuiApplication app(argc, argv);
    GuiApplicationSetup::shareOpenGLContextsInBackground();
    GuiApplicationSetup::awaitSharedOpenGLContexts();
    bool shared = false;
    GuiApplicationSetup::shareOpenGLContextsWhenMade([&shared] { shared = true; });
    if (!testsupport::waitUntil([&shared] { return shared; }, std::chrono::minutes(1)))
        return 1;
    browserengine::load();
    ::testing::InitGoogleTest(&argc, argv);
    qmlwarnings::watch();
    return RUN_ALL_TESTS();
}
