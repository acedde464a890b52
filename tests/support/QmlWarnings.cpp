#include "support/QmlWarnings.h"

#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

namespace
{
QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && qmlwarnings::isQmlWarning(message, context.file)) {
        const QMutexLocker locker(&g_lock);
        g_warnings.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

class FailOnQmlWarnings : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { qmlwarnings::take(); }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        const QStringList warnings = qmlwarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << "QML warnings during the case:\n"
                                        << warnings.join(u'\n').toStdString();
    }
};
} // namespace

namespace qmlwarnings
{
void watch()
{
    g_previous = qInstallMessageHandler(record);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailOnQmlWarnings);
}

QStringList take()
{
    const QMutexLocker locker(&g_lock);
    return std::exchange(g_warnings, {});
}

void forget(const QString &marker)
{
    const QMutexLocker locker(&g_lock);
    g_warnings.removeIf([&marker](const QString &warning) { return warning.contains(marker); });
}

bool isQmlWarning(const QString &message, const char *file)
{
    const QLatin1StringView source(file ? file : "");
    return source.endsWith(QLatin1StringView(".qml")) || message.contains(QLatin1StringView(".qml:")) ||
           message.contains(QLatin1StringView("TypeError")) || message.contains(QLatin1StringView("ReferenceError"));
}
} // namespace qmlwarnings
