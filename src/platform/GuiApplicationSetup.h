#pragma once

#include <QByteArrayList>

// The one process holds the Qt Quick window, the browser engine (the sign-in window and the live
// browser view) and off-screen rendering. They agree on the application object and on what must be
// settled before it exists; docs/ARCHITECTURE.md says why each step is there.
class GuiApplicationSetup
{
public:
    // Runs once, before the QGuiApplication is created: prepares the browser engine for the user at
    // hand (below), makes `callbackSchemes` known to it, shares OpenGL contexts between the engine
    // and the windows, asks Qt Quick for OpenGL (the only graphics API the engine composites into;
    // the offscreen platform still draws with Qt Quick's software renderer), loads the engine's
    // module and starts the engine's Qt Quick integration.
    static void prepare(const QByteArrayList &callbackSchemes);

    // The same for the window, whose first screen shows no page, without loading the engine's
    // module: browserengine::load() loads it later, registering the schemes before the engine can
    // start, and the engine's QML types load it with the first web view.
    static void prepareDeferringBrowserEngine(const QByteArrayList &callbackSchemes);

    // Before any web view can start the browser engine: the engine refuses to run as root with its
    // sandbox and ends the whole process when asked to, so for root alone it runs without one, which
    // is said once on standard error when a first web view is made (browsersandbox). Every other
    // user keeps the sandbox. Then loads the engine's module, which sets itself up as it does before
    // an application object exists. Idempotent.
    static void prepareBrowserEngine();
};
