/*
 * Decides once at start whether the engine's logging is wanted and, when it is not, quiets it.
 * quiet reads the flags from the environment, asks asked whether any switch calls for logs, and
 * otherwise writes quiet flags back, turns the context's report category off and installs
 * dropChatter. dropChatter uses chatter to drop the engine's notes and hands every other message
 * to the handler installed before it.
 */
#include "platform/BrowserEngineLogging.h"

#include "platform/StartEnvironment.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <utility>

namespace
{
const char *const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

QtMessageHandler s_before = nullptr;

void dropChatter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (browserlogging::chatter(type, message))
        return;
    if (s_before)
        s_before(type, context, message);
}

// Whether one of the engine's switches turns its logging on or sets how much it says.
bool loggingSwitch(QStringView word)
{
    for (const QLatin1StringView name : {QLatin1StringView("--enable-logging"), QLatin1StringView("--log-level"),
                                         QLatin1StringView("--v"), QLatin1StringView("--vmodule")}) {
        // A switch matches alone or followed by '=': "--v=1" matches, "--verbose" does not, since
        // "--v" is followed there by 'e'.
        if (word == name || (word.startsWith(name) && word.mid(name.size()).startsWith(u'=')))
            return true;
    }
    return false;
}
} // namespace

bool browserlogging::asked(const QByteArray &flags, const QStringList &arguments)
{
    const QStringList words = QString::fromLocal8Bit(flags).split(u' ', Qt::SkipEmptyParts);
    if (std::any_of(words.cbegin(), words.cend(), [](const QString &word) { return loggingSwitch(word); }))
        return true;
    // Only arguments after the first "--webEngineArgs" count; without that marker the arguments
    // never ask for logs.
    const qsizetype engine = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return engine >= 0 && std::any_of(arguments.cbegin() + engine + 1, arguments.cend(),
                                      [](const QString &word) { return loggingSwitch(word); });
}

QByteArray browserlogging::quietFlags(const QByteArray &flags)
{
    // Trimmed so that empty flags give "--log-level=3" without a leading space.
    return (flags + " --log-level=3").trimmed();
}

bool browserlogging::chatter(QtMsgType type, const QString &message)
{
    if (type != QtWarningMsg && type != QtInfoMsg)
        return false;
    return (message.startsWith(QLatin1StringView("QWebEngine")) &&
            message.endsWith(QLatin1StringView("You should not use it as a QML type."))) ||
           message == QLatin1StringView("Sandboxing disabled by user.");
}

void browserlogging::quiet(const QStringList &arguments)
{
    static bool done = false;
    const QByteArray flags = qgetenv(kFlagsVariable);
    // done is set before asked is checked, so a second call returns at once even when the first
    // found logs asked for.
    if (std::exchange(done, true) || asked(flags, arguments))
        return;
    startenvironment::set(kFlagsVariable, quietFlags(flags));
    // A rule of the application's: the user's QT_LOGGING_RULES, read after it, wins.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    s_before = qInstallMessageHandler(dropChatter);
}
