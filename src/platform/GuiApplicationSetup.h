#pragma once

#include <QByteArrayList>

// The one process holds the Qt Quick window, the browser engine (the sign-in window and the live
// browser view) and off-screen rendering. They agree on the application object and on what must be
// settled before it exists; docs/ARCHITECTURE.md says why each step is there.
class GuiApplicationSetup
{
public:
    // Runs once, before the QGuiApplication is created: prepares the browser engine for the user at
    // hand (below), registers `callbackSchemes` with it, shares OpenGL contexts between the engine
    // and the windows, asks Qt Quick for OpenGL (the only graphics API the engine composites into;
    // the offscreen platform still draws with Qt Quick's software renderer) and starts the engine's
    // Qt Quick integration.
    static void prepare(const QByteArrayList &callbackSchemes);

    // Before any web view can start the browser engine: the engine refuses to run as root with its
    // sandbox and ends the whole process when asked to, so for root alone it runs without one, which
    // is said once on standard error when a first web view is made (browsersandbox). Every other
    // user keeps the sandbox. Idempotent.
    static void prepareBrowserEngine();
};
