#pragma once

#include <QByteArrayList>

#include <functional>

// The one process holds the Qt Quick window, the browser engine (the sign-in window and the live
// browser view) and off-screen rendering. They agree on the application object and on what must be
// settled before it exists; docs/ARCHITECTURE.md says why each step is there.
class GuiApplicationSetup
{
public:
    // Runs once, before the QGuiApplication is created and before any thread has started (the
    // engine's sandbox is said in the environment, StartEnvironment.h): prepares the browser engine for the user at
    // hand (below), makes `callbackSchemes` known to it, shares OpenGL contexts between the engine
    // and the windows, asks Qt Quick for OpenGL (the only graphics API the engine composites into;
    // the offscreen platform still draws with Qt Quick's software renderer), loads the engine's
    // module and starts the engine's Qt Quick integration.
    static void prepare(const QByteArrayList &callbackSchemes);

    // The same for the window, whose first screen shows no page, without the engine's module nor
    // the shared OpenGL context: browserengine::load() loads the module later, registering the
    // schemes before the engine can start, and the context is made on a thread while the window
    // loads (below). Without the module, the engine's QML types bring its libraries with them.
    static void prepareDeferringBrowserEngine(const QByteArrayList &callbackSchemes);
    // After prepareDeferringBrowserEngine, once the application object exists: starts making the
    // OpenGL context that the windows' scene graphs and the engine share, on a thread of its own.
    static void shareOpenGLContextsInBackground();
    // Before the first window is made: waits until the context is made, chooses the windows' scene
    // graph for its renderer (SceneGraphChoice.h) and makes it the context they share. Nothing when
    // none is being made, or where the scene graph was chosen without it (an X server that renders
    // in software), where the context is made after the first frame (below).
    static void awaitSharedOpenGLContexts();
    // Once the first frame is up, on the application's thread: makes the context the windows and the
    // engine share where it is not made yet, on a thread of its own, shares it from the event loop
    // once made, and then runs `shared` there; at once where it is shared already. The calling
    // thread never waits for the context. The engine's libraries look for it as they load: loading
    // them comes after.
    static void shareOpenGLContextsWhenMade(std::function<void()> shared = {});

    // From main, once the application has done its work and before its object is destroyed: where
    // a thread of the set-up is still at work (the shared context being made, the browser engine's
    // libraries being loaded), nothing needs what it makes any more, yet destroying the application
    // object would wait for it: the context's thread uses the display connection the object closes,
    // and the dynamic loader's end of the process waits for a library being loaded. The process then
    // ends here with `status`, its standard streams flushed, without destroying the application
    // object or running the exit handlers; what the hub keeps is written by then. Otherwise returns
    // `status`, for main to return.
    static int leave(int status);

    // Before any thread has started, and so before any web view can start the browser engine: the
    // engine refuses to run as root with its
    // sandbox and ends the whole process when asked to, so for root alone it runs without one, which
    // is said once on standard error when a first web view is made (browsersandbox). Every other
    // user keeps the sandbox. Then loads the engine's module, which sets itself up as it does before
    // an application object exists. Idempotent.
    static void prepareBrowserEngine();
};
