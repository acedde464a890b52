#include "platform/SceneGraphChoice.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <gtest/gtest.h>

using testsupport::waitUntil;

// In a process prepared the window's way, on a display: the windows draw with the scene graph
// chosen for the renderer of the display's OpenGL (software on a software rasteriser such as the
// virtual display's, OpenGL on a GPU), which was read from the shared context before any window.
TEST(SceneGraphChoice, AWindowDrawsWithTheSceneGraphChosenForTheDisplaysOpenGL)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "off a display Qt Quick draws in software whatever the choice";
    if (scenegraphchoice::environmentChooses())
        GTEST_SKIP() << "the environment names a scene graph";
    const QByteArray renderer = scenegraphchoice::rendererOf(QOpenGLContext::globalShareContext());
    ASSERT_FALSE(renderer.isEmpty());
    QQuickWindow window;
    window.resize(64, 32);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed() && window.rendererInterface(); }, 10s));
    const QSGRendererInterface::GraphicsApi expected = scenegraphchoice::softwareRasterizer(renderer)
                                                           ? QSGRendererInterface::Software
                                                           : QSGRendererInterface::OpenGL;
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), expected) << renderer.constData();
}
