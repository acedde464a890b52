#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every test program watches the messages of Qt's QML engine and of Qt Quick: a QML message at
// warning level or above (a script error such as a TypeError or a ReferenceError, a binding loop, a
// failed property assignment, a component that could not be made, a console.warn) fails the case
// it came in, wherever it was raised and whether or not the case looked for it; one that comes
// outside every case (before the first, after the last, while the program ends) fails the program
// at its exit, with the message on standard error. A press whose handler throws does nothing on
// screen, so a test that only checks what the press changed can miss it; this cannot.
//
// A case that raises one on purpose says which (expect); nothing else takes a warning away from the
// gate. A test never installs a message handler of its own, which would hide messages from the gate
// (a case that leaves one installed fails): it listens with a Tap.
namespace qmlwarnings
{
// Installs the message handler, the listener that fails a case on a QML warning and the check at the
// program's exit. Called once by every test program's main, after GoogleTest is initialised.
void watch();

// The running case raises, on purpose, one QML warning that holds `text`: the first such warning of
// the case is the expected one and fails nothing; a case whose expected warning never came fails.
// Each call expects one warning more.
void expect(const QString &text);

// The QML warnings of the running case so far; each fails the case unless an expectation takes it.
QStringList seen();

// Whether a message Qt logs is a QML message at warning level or above. QML messages are those of
// the QML engine and of Qt Quick: the categories "qml" (console output of QML code) and those under
// "qt.qml" and "qt.quick"; "js" when it comes from a script file of a QML module (otherwise it is a
// page's console in the browser engine); and, in any other category, a message that names a QML
// document or a module's script as its source or in its text ("Main.qml:12: ...", or
// "<Unknown File>: ..." for a component made from text), that comes from the engine's or Qt Quick's
// own classes ("QQmlComponent: ...", "QQuickItem::...", "QML Item: ...", and the list views' delegate
// model, "DelegateModel::cancel: ..."), or that reports a script
// error (TypeError, ReferenceError and their kin). Everything else is another part of Qt speaking
// (the platform plugin "qt.qpa.*", the network, the browser engine and the pages it shows).
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message);

// While it lives, sees a copy of every message Qt logs, QML or not; the gate still sees them all.
class Tap
{
public:
    Tap();
    ~Tap();
    Tap(const Tap &) = delete;
    Tap &operator=(const Tap &) = delete;

    QStringList lines() const;

private:
    friend struct TapAccess;
    QStringList m_lines;
};
} // namespace qmlwarnings
