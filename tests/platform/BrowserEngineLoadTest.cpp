#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QOpenGLContext>

#include <gtest/gtest.h>

// The browser engine loaded after the application object, as the window loads it: the sign-in
// schemes given before are known to it, and on a display the windows and the engine share one
// OpenGL context.
TEST(BrowserEngine, LoadedLaterKnowsTheCallbackSchemesAndSharesTheWindowsContext)
{
    ASSERT_TRUE(browserengine::loaded());
    const BrowserEngineApi *engine = browserengine::load();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->knowsScheme("tavrilo-code"));
    EXPECT_FALSE(engine->knowsScheme("elsewhere"));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ASSERT_TRUE(QOpenGLContext::globalShareContext());
        EXPECT_TRUE(QOpenGLContext::globalShareContext()->isValid());
    }
}

// The program's browser view, started as a user starts it, writes none of the engine's own
// diagnostics to standard error (its context's report of graphics and switches, its notes on its
// QML types, its word on the sandbox); asked for with the engine's own switch, they are all there.
TEST(BrowserEngine, KeepsItsDiagnosticsOffStandardErrorUnlessAskedForThem)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto errorsOf = [&](const QByteArray &flags) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("GTEST_FILTER"));
        if (flags.isEmpty())
            environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        else
            environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromLatin1(flags));
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=GuiApplicationSetup.ABrowserViewDrawsItsPageInAQuickWindow")});
        EXPECT_TRUE(program.waitForFinished(120000)) << "the browser view's program to end";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardOutput().toStdString();
        return QString::fromLocal8Bit(program.readAllStandardError());
    };
    const QStringList diagnostics = {QStringLiteral("qt.webenginecontext"), QStringLiteral("Init Parameters"),
                                     QStringLiteral("You should not use it as a QML type"),
                                     QStringLiteral("Sandboxing disabled")};
    const QString quiet = errorsOf({});
    for (const QString &diagnostic : diagnostics)
        EXPECT_FALSE(quiet.contains(diagnostic)) << quiet.toStdString();
    const QString asked = errorsOf("--enable-logging");
    EXPECT_TRUE(asked.contains(QStringLiteral("qt.webenginecontext"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("You should not use it as a QML type"))) << asked.toStdString();
}
