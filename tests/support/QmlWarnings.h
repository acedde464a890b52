#pragma once

#include <QStringList>

// Every test program watches the messages of Qt's QML engine: a QML warning (a script error such as
// a TypeError or a ReferenceError, a binding loop, a failed property assignment) during a case fails
// that case, wherever it was raised and whether or not the case looked for it. A press whose
// handler throws does nothing on screen, so a test that only checks what the press changed can miss
// it; this cannot.
namespace qmlwarnings
{
// Installs the message handler and the listener that fails a case on a QML warning. Called once by
// the test program's main, after GoogleTest is initialised.
void watch();

// The QML warnings of the running case so far, which then no longer fail it: for a case that raises
// them on purpose and checks them itself.
QStringList take();

// Leaves out the warnings of the running case that hold `marker`: notes a test asks the engine for.
void forget(const QString &marker);

// Whether a message Qt logs is a QML warning: a warning or worse that names a QML file, or a script
// error.
bool isQmlWarning(const QString &message, const char *file);
} // namespace qmlwarnings
