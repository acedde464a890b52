// The QML warning gate of every test program: which of Qt's messages are QML warnings, and what a
// program whose cases raise them, say so or not, comes to (run as a process of its own).
#include "support/QmlWarnings.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{
// One row of the message table: a message as Qt's logging hands it over, and whether the gate must
// count it as a QML warning.
struct QmlMessageCase
{
    // Becomes the case's test name through the instantiation's name generator, so each must be
    // unique and a valid identifier.
    const char *name;
    QtMsgType type;
    const char *category;
    // Both an empty file and a null file appear in the table, because messages of text components
    // and of plain qWarning calls reach the gate either way.
    const char *file;
    const char *message;
    // The result isQmlWarning must give for this row.
    bool qml;
};

class QmlMessage : public ::testing::TestWithParam<QmlMessageCase>
{
};

TEST_P(QmlMessage, IsToldFromTheRestOfQt)
{
    const QmlMessageCase &c = GetParam();
    // Only the file and the category vary; the line is fixed at 1 and the function is left null.
    const QMessageLogContext context(c.file, 1, nullptr, c.category);
    EXPECT_EQ(qmlwarnings::isQmlWarning(c.type, context, QString::fromUtf8(c.message)), c.qml);
}

// In the table, messages of the "qml" category count at warning and critical level but not at info
// level; "qt.qml." and "qt.quick." categories count; default-category messages count by their
// text; "js" counts only for a qrc script, not for a web page's script or an empty file; platform,
// network and the program's own source files do not count.
INSTANTIATE_TEST_SUITE_P(
    Table, QmlMessage,
    ::testing::Values(
        QmlMessageCase{"ConsoleWarn", QtWarningMsg, "qml", "qrc:/qt/qml/Tavrilo/Ui/Main.qml", "careful", true},
        QmlMessageCase{"ConsoleErrorOfTextComponent", QtCriticalMsg, "qml", "", "broken", true},
        QmlMessageCase{"ConsoleInfo", QtInfoMsg, "qml", "qrc:/qt/qml/Tavrilo/Ui/Main.qml", "note", false},
        QmlMessageCase{"QmlCategory", QtWarningMsg, "qt.qml.binding.removal", nullptr, "Overwriting binding", true},
        QmlMessageCase{"QuickCategory", QtWarningMsg, "qt.quick.layouts", nullptr, "stretch", true},
        QmlMessageCase{"ScriptErrorWithFile", QtWarningMsg, "default", "qrc:/qt/qml/Tavrilo/Ui/Main.qml",
                       "qrc:/qt/qml/Tavrilo/Ui/Main.qml:4: TypeError: x is undefined", true},
        QmlMessageCase{"BindingLoopWithoutFile", QtWarningMsg, "default", "",
                       "<Unknown File>:2:1: QML Item: Binding loop detected for property \"a\"", true},
        QmlMessageCase{"ErrorWithoutLocation", QtWarningMsg, "default", nullptr,
                       "QQmlComponent: Component is not ready", true},
        QmlMessageCase{"QuickClass", QtWarningMsg, "default", nullptr, "QQuickItem::stackAfter: Cannot stack", true},
        QmlMessageCase{"ListsDelegates", QtWarningMsg, "default", nullptr,
                       "DelegateModel::cancel: index out range 23 3", true},
        QmlMessageCase{"ComponentErrorsInOurSentence", QtWarningMsg, "tavrilo.export", "HeadlessFramesSnapshot.cpp",
                       "qrc:/qt/qml/Tavrilo/Ui/Root.qml:12 Type Header unavailable", true},
        QmlMessageCase{"ScriptErrorInAnySentence", QtWarningMsg, "default", nullptr, "ReferenceError: y is not defined",
                       true},
        QmlMessageCase{"ModuleScript", QtWarningMsg, "js", "qrc:/qt/qml/Tavrilo/Ui/rules.js", "careful", true},
        QmlMessageCase{"WebPageConsole", QtWarningMsg, "js", "https://live.example/view.js",
                       "Uncaught TypeError: x is undefined", false},
        QmlMessageCase{"WebPageWithoutScript", QtWarningMsg, "js", "", "Mixed content", false},
        QmlMessageCase{"PlatformPlugin", QtWarningMsg, "qt.qpa.xcb", nullptr, "XCB error: 3 (BadWindow)", false},
        QmlMessageCase{"Network", QtWarningMsg, "default", "QIODevice.cpp",
                       "QIODevice::write (QTcpSocket): device not open", false},
        QmlMessageCase{"OwnSourceFile", QtWarningMsg, "default", "/src/ui/QuickOpenPanels.cpp", "dialog ready", false}),
    [](const auto &info) { return std::string(info.param.name); });

// One case of the probe program, and how that program must end when run with only that case.
struct ProbeCase
{
    const char *name;
    // Name of a Probe test in qml_warnings_probe; the filter "Probe.<name>" runs it alone.
    const char *probe; // the probe's case
    // Expected exit code: 1 where the gate fails the program, 0 where it lets it pass.
    int status;
    // Text that must appear in the probe's merged output.
    const char *said; // on standard output or error
};

class ProgramWithQmlWarnings : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProgramWithQmlWarnings, EndsAsItsWarningsSay)
{
    const ProbeCase &c = GetParam();
    QProcess probe;
    // Merging the channels lets one readAll see what the gate writes to either standard output or
    // standard error.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // The probe program is expected in the same directory as this test program.
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qml_warnings_probe"),
                {QStringLiteral("--gtest_filter=Probe.") + QString::fromUtf8(c.probe)});
    // ASSERT ends the case on a 60-second timeout, so the exit status and code are never read from
    // a process still running.
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe did not end";
    const QString output = QString::fromUtf8(probe.readAll());
    // The gate must fail a program through its exit code, not by crashing it.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), c.status) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.said))) << output.toStdString();
}

// Passing needs a warning said and raised exactly once, or none from QML at all; raised twice,
// said but never raised, raised from another thread, raised after the last case, or hidden by a
// handler left installed must all fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramWithQmlWarnings,
    ::testing::Values(
        ProbeCase{"WarningWithoutAFile", "ConsoleWarningWithoutAFile", 1, "QML warnings during the case"},
        ProbeCase{"BindingLoopWithoutAFile", "BindingLoopWithoutAFile", 1, "Binding loop detected"},
        ProbeCase{"ErrorWithoutALocation", "ComponentErrorWithoutALocation", 1, "Component is not ready"},
        ProbeCase{"SaidAndRaised", "ExpectedWarning", 0, "[  PASSED  ] 1 test"},
        ProbeCase{"SaidOnceRaisedTwice", "ExpectedWarningTwice", 1, "QML warnings during the case"},
        ProbeCase{"SaidAndNeverRaised", "ExpectedWarningNeverCame", 1, "Expected QML warnings that never came"},
        ProbeCase{"FromAnotherThread", "WarningFromAnotherThread", 1, "TypeError: x is undefined"},
        ProbeCase{"TakenByAHandlerOfItsOwn", "OwnMessageHandlerLeftInstalled", 1, "message handler of its own"},
        ProbeCase{"AfterTheLastCase", "WarningAfterTheLastCase", 1, "QML warnings outside every case"},
        ProbeCase{"OtherPartsOfQt", "OtherPartsOfQtSpeaking", 0, "[  PASSED  ] 1 test"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
