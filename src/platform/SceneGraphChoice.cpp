/*
 * Decides whether Qt Quick draws with OpenGL or its software scene graph. It uses the X server's
 * extension list, asked over xcb without loading a driver, or a context's GL_RENDERER string
 * matched against Mesa rasteriser names. A scene-graph variable set in the environment skips both,
 * and followDisplay only ever switches to Software.
 */
#include "platform/SceneGraphChoice.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <array>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace scenegraphchoice
{
bool softwareRasterizer(QByteArrayView renderer)
{
    // Mesa's rasterisers name themselves in GL_RENDERER, alone ("llvmpipe (LLVM 15.0.6, 256
    // bits)") or under a layer that runs on them ("zink (llvmpipe ...)", a Vulkan one: lavapipe).
    // A GPU's string may name LLVM too (a compiler of its shaders), so LLVM alone says nothing.
    static constexpr std::array kNames{"llvmpipe", "softpipe", "lavapipe", "swrast", "software rasterizer"};
    // Lower-casing makes the match case-insensitive, so "LLVMpipe" counts. An empty renderer
    // matches nothing, so choose gives openGL.
    const QByteArray lower = renderer.toByteArray().toLower();
    for (const char *name : kNames)
        if (lower.contains(name))
            return true;
    return false;
}

std::optional<SceneGraph> choose(QByteArrayView renderer, bool environmentChooses)
{
    if (environmentChooses)
        return std::nullopt;
    return softwareRasterizer(renderer) ? SceneGraph::software : SceneGraph::openGL;
}

bool environmentChooses()
{
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

bool rendersInSoftware(const QList<QByteArray> &extensions)
{
    return extensions.contains("GLX") && !extensions.contains("DRI3") && !extensions.contains("DRI2") &&
           !extensions.contains("NV-GLX");
}

bool rendersInSoftware(xcb_connection_t *connection)
{
    QList<QByteArray> present;
    const QList<QByteArray> names{"GLX", "DRI3", "DRI2", "NV-GLX"};
    QList<xcb_query_extension_cookie_t> cookies;
    // All four queries are sent before any reply is read, so their round trips to the server
    // overlap.
    for (const QByteArray &name : names)
        cookies.append(xcb_query_extension(connection, uint16_t(name.size()), name.constData()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // xcb allocates each reply with malloc, so it is freed here. A null reply counts as the
        // extension being absent.
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(connection, cookies.at(i), nullptr), &std::free);
        if (reply && reply->present)
            present.append(names.at(i));
    }
    return rendersInSoftware(present);
}

bool xServerRendersInSoftware()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && rendersInSoftware(connection);
}

QByteArray rendererOf(QOpenGLContext *context)
{
    if (!context || !context->isValid())
        return {};
    // A pbuffer of one pixel where the platform has them; the string is the context's whatever it
    // draws into.
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    // If the surface cannot be made or the context will not become current, the renderer stays
    // empty, which choose treats as OpenGL.
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name ? name : "");
    context->doneCurrent();
    return renderer;
}

std::optional<SceneGraph> followDisplay(QOpenGLContext *context)
{
    if (environmentChooses())
        return std::nullopt;
    QOpenGLContext own;
    // Without a given context, one is made here and destroyed on return. If creating it fails,
    // rendererOf finds it invalid and the answer is OpenGL.
    if (!context) {
        own.create();
        context = &own;
    }
    const std::optional<SceneGraph> chosen = choose(rendererOf(context), false);
    if (chosen == SceneGraph::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return chosen;
}
} // namespace scenegraphchoice
