#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

// The variables the hub puts in its own environment for the libraries it loads: the browser engine's
// switches and its sandbox, Qt Quick's text antialiasing, the export's platform. Each is set once, in
// main before anything can start a thread: glibc's setenv may move the array of variables while
// another thread reads it (fontconfig's worker, Qt Quick's loader, a D-Bus autolaunch), which then
// crashes. Nothing in the process writes its environment afterwards; what can only be known later is
// passed to Qt another way. The programs the hub starts (a project's build and tests, the companion,
// a search) get the environment the user gave the hub, without the hub's own settings.
namespace startenvironment
{
// Sets `name` to `value` for this process and its libraries. Only before any thread has started.
void set(const char *name, const QByteArray &value);

// Takes `name` out of this process's environment and returns the value it had; none where it was
// not set. Only before any thread has started. For a variable meant for this process alone, which
// the programs the hub starts do not get either (asGiven).
std::optional<QByteArray> take(const char *name);

// This process's environment as the user gave it, as "NAME=value" entries: what the hub set for
// itself is back to the user's value, or absent where the user had none. From any thread.
QByteArrayList asGiven();
} // namespace startenvironment
