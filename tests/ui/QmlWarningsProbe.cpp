// Cases the QML warning gate judges, each run alone in a process of its own by QmlWarningsGateTest:
// some raise QML warnings, on purpose or not, some say so, some only look like they do.
#include "support/QmlWarnings.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
// A component made from text, with no file of its own.
std::unique_ptr<QObject> make(QQmlEngine &engine, const char *qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    return std::unique_ptr<QObject>(component.create());
}

const char *const kConsoleWarning = "import QtQml\nQtObject { Component.onCompleted: console.warn('from the probe') }";
const char *const kBindingLoop = "import QtQml\nQtObject { property int a: b; property int b: a + 1 }";

TEST(Probe, ConsoleWarningWithoutAFile)
{
    QQmlEngine engine;
    make(engine, kConsoleWarning);
}

TEST(Probe, BindingLoopWithoutAFile)
{
    QQmlEngine engine;
    make(engine, kBindingLoop);
}

TEST(Probe, ComponentErrorWithoutALocation)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    std::unique_ptr<QObject>(component.create());
}

TEST(Probe, ExpectedWarning)
{
    QQmlEngine engine;
    qmlwarnings::expect(QStringLiteral("from the probe"));
    make(engine, kConsoleWarning);
}

TEST(Probe, ExpectedWarningTwice)
{
    QQmlEngine engine;
    qmlwarnings::expect(QStringLiteral("from the probe"));
    make(engine, kConsoleWarning);
    make(engine, kConsoleWarning);
}

TEST(Probe, ExpectedWarningNeverCame)
{
    qmlwarnings::expect(QStringLiteral("from the probe"));
}

TEST(Probe, WarningFromAnotherThread)
{
    std::thread([] { qWarning("qrc:/qt/qml/Tavrilo/Ui/Probe.qml:3: TypeError: x is undefined"); }).join();
}

void swallow(QtMsgType, const QMessageLogContext &, const QString &) {}

TEST(Probe, OwnMessageHandlerLeftInstalled)
{
    qInstallMessageHandler(swallow);
}

TEST(Probe, WarningAfterTheLastCase)
{
    // Comes once the case has ended, while the program lets its last posted work run.
    QTimer::singleShot(0, [] {
        QQmlEngine engine;
        make(engine, kConsoleWarning);
    });
}

TEST(Probe, OtherPartsOfQtSpeaking)
{
    QMessageLogger(nullptr, 0, nullptr, "qt.qpa.xcb").warning("QXcbConnection: XCB error: 3 (BadWindow)");
    QMessageLogger("https://example.com/page.js", 4, nullptr, "js").warning("Uncaught TypeError: x is undefined");
    qWarning("QIODevice::write (QTcpSocket): device not open");
}
} // namespace
