#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"

#include <QGuiApplication>
#include <QOpenGLContext>

#include <gtest/gtest.h>

// The browser engine loaded after the application object, as the window loads it: the sign-in
// schemes given before are known to it, and on a display the windows and the engine share one
// OpenGL context.
TEST(BrowserEngine, LoadedLaterKnowsTheCallbackSchemesAndSharesTheWindowsContext)
{
    ASSERT_TRUE(browserengine::loaded());
    const BrowserEngineApi *engine = browserengine::load();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->knowsScheme("tavrilo-code"));
    EXPECT_FALSE(engine->knowsScheme("elsewhere"));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ASSERT_TRUE(QOpenGLContext::globalShareContext());
        EXPECT_TRUE(QOpenGLContext::globalShareContext()->isValid());
    }
}
