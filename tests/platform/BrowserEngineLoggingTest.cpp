#include "platform/BrowserEngineLogging.h"

#include <gtest/gtest.h>

namespace
{
// The user asks for the engine's logs with the engine's own switches, in its flags variable or after
// the application's "--webEngineArgs"; a word that only starts like a switch, or a switch among the
// hub's own arguments, asks for nothing.
TEST(BrowserEngineLogging, OnlyTheEnginesOwnLoggingSwitchesAskForItsLogs)
{
    const struct
    {
        const char *name;
        QByteArray flags;
        QStringList arguments;
        bool asked;
    } cases[] = {
        {"Nothing", {}, {QStringLiteral("tavrilo-hub")}, false},
        {"OtherFlags", "--disable-gpu --no-sandbox", {}, false},
        {"EnableLogging", "--disable-gpu --enable-logging", {}, true},
        {"EnableLoggingToStderr", "--enable-logging=stderr", {}, true},
        {"LogLevel", "--log-level=0", {}, true},
        {"Verbose", "--v=1", {}, true},
        {"VerboseModule", "--vmodule=*/gpu/*=2", {}, true},
        {"AWordThatOnlyStartsLikeOne", "--verbose-gpu --log-levels", {}, false},
        {"AfterTheEnginesArguments",
         {},
         {QStringLiteral("tavrilo-hub"), QStringLiteral("--webEngineArgs"), QStringLiteral("--enable-logging")},
         true},
        {"AmongTheHubsOwnArguments", {}, {QStringLiteral("tavrilo-hub"), QStringLiteral("--enable-logging")}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(browserlogging::asked(c.flags, c.arguments), c.asked) << c.name;
    EXPECT_EQ(browserlogging::quietFlags("--disable-gpu"), QByteArray("--disable-gpu --log-level=3"));
    EXPECT_EQ(browserlogging::quietFlags({}), QByteArray("--log-level=3"));
}

// The engine's notes are dropped; the hub's own messages, and the engine's words at another level or
// in another shape, pass.
TEST(BrowserEngineLogging, OnlyTheEnginesChatterIsDropped)
{
    const struct
    {
        QtMsgType type;
        const char *message;
        bool dropped;
    } cases[] = {
        {QtWarningMsg, "QWebEngineNewWindowRequest is abstract in Qt 6.4. You should not use it as a QML type.", true},
        {QtInfoMsg, "Sandboxing disabled by user.", true},
        {QtCriticalMsg, "Sandboxing disabled by user.", false},
        {QtWarningMsg, "The browser engine runs without its sandbox: the hub runs as root.", false},
        {QtWarningMsg, "QWebEngineView failed to load the page.", false},
        {QtWarningMsg, "The live browser could not be opened. You should not use it as a QML type.", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(browserlogging::chatter(c.type, QString::fromUtf8(c.message)), c.dropped) << c.message;
}
} // namespace
