#pragma once

#include <QByteArrayList>

#include <functional>

struct BrowserEngineApi;

// Loads the browser engine's module (BrowserEngineApi.h, HubModules.h) once per process, and
// registers the sign-in callback schemes with the engine as it loads, before anything can start the
// engine. Thread-safe.
namespace browserengine
{
// The schemes the sign-in window must catch. Given before the module loads; registered when it does.
void setCallbackSchemes(const QByteArrayList &schemes);
// The engine's API, the module loaded now if it is not yet (waiting for a load under way on another
// thread); null when the module cannot be loaded, which is said once as a warning. For a process
// that loads it before its application object, or on a worker.
const BrowserEngineApi *load();
// Loads the module on a thread of its own, which yields to the window (ThreadPriority.h), and then
// runs `loaded` on the application's thread with the engine's API (null when it cannot be loaded);
// at once where the module has been tried already. On the application's thread, which never waits
// for the load.
void loadInBackground(std::function<void(const BrowserEngineApi *)> loaded = {});
// Whether the module has been loaded. Never waits for a load under way.
bool loaded();
// Whether a load that loadInBackground started is still under way. On the application's thread.
bool loadingInBackground();
} // namespace browserengine
