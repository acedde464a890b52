/*
 * Helpers shared by the tests: a bounded wait that turns the event loop, a failure description of
 * a child process, and writing and reading whole files.
 */
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace testsupport
{
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents does not deliver the deferred deletes that deleteLater posts, so they are
        // sent here; a condition that waits on an object going away can then come true.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Sleeps only while the condition still fails, so the wait does not spin a core.
        if (!done())
            QThread::usleep(200);
    }
    return true;
}

std::string described(QProcess &process)
{
    std::string state = "still running";
    if (process.state() == QProcess::NotRunning)
        state = (process.exitStatus() == QProcess::CrashExit ? "crashed, status " : "ended with status ") +
                std::to_string(process.exitCode());
    return state + "; its standard error:\n" + process.readAllStandardError().toStdString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace testsupport
