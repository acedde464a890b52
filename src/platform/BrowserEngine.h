#pragma once

#include <QByteArrayList>

struct BrowserEngineApi;

// Loads the browser engine's module (BrowserEngineApi.h, HubModules.h) once per process, and
// registers the sign-in callback schemes with the engine as it loads, before anything can start the
// engine. Thread-safe.
namespace browserengine
{
// The schemes the sign-in window must catch. Given before the module loads; registered when it does.
void setCallbackSchemes(const QByteArrayList &schemes);
// The engine's API, the module loaded now if it is not yet (waiting for a load under way on another
// thread); null when the module cannot be loaded, which is said once as a warning.
const BrowserEngineApi *load();
// Starts load() on a worker thread, so that the thread that asks does not wait for it.
void loadInBackground();
// Whether the module has been loaded.
bool loaded();
} // namespace browserengine
