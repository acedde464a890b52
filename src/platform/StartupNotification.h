#pragma once

#include <QByteArray>

#include <optional>

// A launcher that starts the hub from its desktop entry (StartupNotify=true) shows it as starting
// until the hub's first window is shown, which the hub tells it with the id the launcher put in
// DESKTOP_STARTUP_ID. Qt's X11 platform reads that variable when it connects to the display and
// takes it out of the environment there, just after starting its event-reader thread: a write of the
// environment beside a thread (StartEnvironment.h). So main takes the id before any thread starts,
// and hands it to the platform once the application object exists, before the first window; the
// platform then does with it what it did with the variable: names it on the windows' group leader
// (_NET_STARTUP_ID) and, when the first top-level window is shown, sends the X11 "remove" message
// with it (_NET_STARTUP_INFO on the root window), which ends the launcher's busy feedback.
namespace startupnotification
{
// Before any thread has started: the launcher's id, taken out of the environment (the programs the
// hub starts never had it: Qt took it out before); none where the hub was started without one.
std::optional<QByteArray> take();

// Once the application object exists and before its first window is made: hands `id` to the
// display's platform. Nothing where there is no id or the platform takes none (offscreen).
void handToPlatform(const std::optional<QByteArray> &id);
} // namespace startupnotification
