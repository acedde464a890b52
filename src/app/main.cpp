#include "app/HubApplication.h"
#include "cloud/CognitoLogin.h"
#include "core/FreedMemory.h"
#include "core/HubConfiguration.h"
#include "core/HubError.h"
#include "headless/HubEntry.h"
#include "platform/BrowserEngineLogging.h"
#include "platform/ChildProcess.h"
#include "platform/GuiApplicationSetup.h"
#include "platform/HubModules.h"
#include "platform/StartupNotification.h"
#include "platform/TextAntialiasing.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <unistd.h>

namespace
{
// The schemes the sign-in window must catch; the browser engine learns them as it loads, before it
// can start. A configuration that does not hold is reported once the hub runs.
QByteArrayList callbackSchemes()
{
    QByteArrayList schemes{QUrl(QString(CognitoLogin::desktopCallbackURL)).scheme().toUtf8()};
    try {
        const HubConfiguration configuration(HubConfiguration::configuredEnvironment());
        if (const std::optional<QUrl> callback = CognitoLogin::expectedCallback(configuration.redirectURI))
            schemes << callback->scheme().toUtf8();
    } catch (const HubError &) {
    }
    return schemes;
}

// The vision command, from its module (HubModules.h). A module that cannot be loaded is reported as
// the command reports its own failures: one JSON line on standard output.
int runVisionCommand(int argc, char **argv)
{
    QString error;
    using Entry = int (*)(int, const char *const *);
    if (const auto entry =
            reinterpret_cast<Entry>(hubmodules::entry(QStringLiteral(HUB_VISION_MODULE), "tavriloVisionMain", error)))
        return entry(argc, argv);
    const QJsonObject failure{{QStringLiteral("error"), QStringLiteral("The vision command cannot start: ") + error},
                              {QStringLiteral("ok"), false}};
    const QByteArray line = QJsonDocument(failure).toJson(QJsonDocument::Compact) + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    // The vision command wins over every other mode and runs before any application object exists.
    const HubEntry::Mode mode = HubEntry::mode(argc, argv);
    if (mode == HubEntry::Mode::Vision)
        return runVisionCommand(argc, argv);
    // A child or a peer that goes away while the hub writes to it is an error to handle where it
    // happens, never a reason for the whole hub to end.
    ChildProcess::ignoreBrokenPipes();
    // The export's frames can hold live web views too: the engine is prepared for this user in both.
    if (mode == HubEntry::Mode::Export)
        return HubEntry::runExport(argc, argv, &GuiApplicationSetup::prepareBrowserEngine);
    // The window takes the platform's frames, some of megabytes: what they are parsed into goes back
    // to the system once freed, from whichever thread freed it. Set before any thread starts.
    freedmemory::returnLargeBlocks();
    // What the process's environment says to the libraries is settled before anything can start a
    // thread, and never written afterwards (StartEnvironment.h): the browser engine's sandbox and
    // switches, the text's antialiasing for the desktop the window opens on, and the launcher's
    // startup notification, which the display's platform would otherwise take out beside its thread.
    GuiApplicationSetup::prepareDeferringBrowserEngine(callbackSchemes());
    browserlogging::quiet(HubEntry::arguments(argc, argv));
    textantialiasing::settle(textantialiasing::displayName(argc, argv));
    const std::optional<QByteArray> startupId = startupnotification::take();
    // One application object for the window, the browser engine and off-screen rendering, made in
    // the order docs/ARCHITECTURE.md gives. The first screen shows no page: the engine's libraries
    // load once the window is up.
    QGuiApplication app(argc, argv);
    startupnotification::handToPlatform(startupId);
    GuiApplicationSetup::shareOpenGLContextsInBackground();
    // No command-line mode selected: the workspace window. A quit waits for nothing the window no
    // longer needs (GuiApplicationSetup::leave).
    return GuiApplicationSetup::leave(HubApplication::run(app));
}
