#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// The browser engine says much on its way to a first page, on standard error: its context's report
// of the graphics it found and the switches it started with (some twenty lines), Qt's notes on
// registering its types, its word on a sandbox turned off, and its processes' own logging. None of
// it is the hub's to say. The hub keeps it quiet unless the user asks for the engine's logs with the
// engine's own switches: a logging switch in QTWEBENGINE_CHROMIUM_FLAGS or after the application's
// "--webEngineArgs" ("--enable-logging", "--log-level", "--v", "--vmodule"), which leaves every word
// of the engine's as it was; or a rule for the context's report in QT_LOGGING_RULES, which wins over
// the hub's. The hub's own messages pass unchanged.
namespace browserlogging
{
// Whether the engine's switches (the value of QTWEBENGINE_CHROMIUM_FLAGS, and the application's
// arguments, of which only those after "--webEngineArgs" are the engine's) ask for its logs.
bool asked(const QByteArray &flags, const QStringList &arguments);

// `flags` with the engine's processes logging fatal errors alone ("--log-level=3") added.
QByteArray quietFlags(const QByteArray &flags);

// Whether a message Qt logs is the engine's chatter: its notes on its types' registration ("...
// You should not use it as a QML type.") and its word on a sandbox turned off. (The context's report
// is turned off by its category.)
bool chatter(QtMsgType type, const QString &message);

// Once, before any thread has started (the flags are said in the environment, StartEnvironment.h),
// and so before the engine starts, which reads them then: unless `arguments` (the program's, as
// given) or the environment ask for the engine's logs, quiet flags for its processes, its context's
// report turned off, and the chatter kept from the messages that reach standard error.
void quiet(const QStringList &arguments);
} // namespace browserlogging
