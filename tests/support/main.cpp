#include "support/QmlWarnings.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    // Tests never need a display: windows, when any, render off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::signal(SIGPIPE, SIG_IGN);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qmlwarnings::watch();
    const int result = RUN_ALL_TESTS();
    // What the last case stopped may still have its last step posted (a cancelled task resumes to
    // end): it runs here, as it would have while a later case ran, rather than going unreleased
    // with the application.
    const QDeadlineTimer patience(2000);
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents) && !patience.hasExpired()) {
    }
    return result;
}
