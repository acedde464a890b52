#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

class QOpenGLContext;
struct xcb_connection_t;

// What the windows' scene graph draws with. Qt Quick on OpenGL redraws the whole window for any
// change, which a GPU does in a fraction of a millisecond; where OpenGL is a software rasteriser
// (Mesa's llvmpipe, softpipe or swrast: a virtual machine, a remote session, a virtual X server,
// hardware without a driver) that costs the processor tens of milliseconds a frame and a pipeline
// compiled per material at start. Qt Quick's software scene graph paints with QPainter into the
// window's backing store, only the part of a frame that changed, and compiles nothing: there it
// draws the same picture for a fraction of the cost. Every other machine keeps OpenGL.
namespace scenegraphchoice
{
enum class SceneGraph { openGL, software };

// Whether an OpenGL renderer string (GL_RENDERER) names a software rasteriser.
bool softwareRasterizer(QByteArrayView renderer);

// The scene graph for a display whose OpenGL reports `renderer` (empty when it could not be asked);
// none where the user chose one in the environment (`environmentChooses`), which Qt Quick then
// follows as it always does.
std::optional<SceneGraph> choose(QByteArrayView renderer, bool environmentChooses);

// Whether QT_QUICK_BACKEND, its older name QMLSCENE_DEVICE or QSG_RHI_BACKEND is set.
bool environmentChooses();

// The renderer string of `context`'s OpenGL, read on the calling thread from a small off-screen
// surface; empty when the context is null or invalid or cannot be made current. `context` must
// belong to the calling thread and be current nowhere.
QByteArray rendererOf(QOpenGLContext *context);

// Whether an X server with these extensions renders every OpenGL context in software: it offers
// GLX but no direct rendering (neither DRI3 nor DRI2) and no vendor's own GLX (NVIDIA's NV-GLX), so
// a context is Mesa's software rasteriser, as on a virtual X server or a VNC desktop. False where
// that is not certain (an extension of direct rendering, no GLX at all).
bool rendersInSoftware(const QList<QByteArray> &extensions);
// The same asked of the X server at the other end of `connection` (its extensions, a few requests,
// no OpenGL driver loaded).
bool rendersInSoftware(xcb_connection_t *connection);
// The same asked of the application's X server; false without X.
bool xServerRendersInSoftware();

// Chooses for the display's OpenGL, read from `context` (one of the display's contexts, current
// nowhere, belonging to the calling thread) or, when it is null, from a context made for the
// purpose, and tells Qt Quick (QQuickWindow::setGraphicsApi) where the answer is the software
// scene graph. Nothing is put in the environment, so the processes the hub starts inherit the
// user's. Once, on the application's thread, after the application object exists and before the
// first window is made. Returns what was chosen; none, without asking OpenGL, where the
// environment chooses.
std::optional<SceneGraph> followDisplay(QOpenGLContext *context = nullptr);
} // namespace scenegraphchoice
