#include "headless/HubEntry.h"

#include "cloud/CaptureSession.h"
#include "core/HubError.h"
#include "core/async/Job.h"
#include "headless/HeadlessExportOptions.h"
#include "headless/HeadlessFrames.h"
#include "headless/WriteLine.h"
#include "platform/BrowserEngineLogging.h"
#include "platform/BrowserEngineSandbox.h"
#include "platform/SignalBridge.h"
#include "platform/StartEnvironment.h"
#include "ui/shared/IconTheme.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QStringList>

#include <csignal>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace
{
bool hasArgument(int argc, const char *const *argv, const char *wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

// The credential descriptor the options name once all their checks pass; nothing otherwise, and the
// export then refuses the options in their order before it reads any descriptor.
std::optional<int> credentialDescriptor(const QStringList &arguments)
{
    try {
        return HeadlessExportOptions::parse(arguments).descriptor;
    } catch (const HubError &) {
        return std::nullopt;
    }
}

const QByteArray kActivationRefusal =
    QByteArrayLiteral("Frame dump refused: cannot prohibit application activation.\n");

QtMessageHandler g_messagesBefore = nullptr;
QtMessageHandler g_exportMessagesBefore = nullptr;

// The toolkit and the browser engine say much on their way (the engine's set-up as it starts, the
// types it registers, the environment's gaps): none of it is the export's to say. The export's
// standard error holds its own lines, what its own code logs, and a fatal message.
void keepOwnMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg || (context.category && std::strncmp(context.category, "tavrilo.", 8) == 0)) {
        if (g_exportMessagesBefore)
            g_exportMessagesBefore(type, context, message);
    }
}

// Qt loads the platform plugin inside the application object's constructor and aborts the process
// (a fatal message) when it cannot. For the export that is a platform it cannot keep off screen:
// its refusal and status 1. Nothing has been started yet, so nothing is left behind.
void refuseOnFatalMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        writeLine(STDERR_FILENO, kActivationRefusal);
        ::_exit(1);
    }
    if (g_messagesBefore)
        g_messagesBefore(type, context, message);
}

// The application object on the offscreen platform, or none when that platform cannot be had.
std::unique_ptr<QGuiApplication> offscreenApplication(char **argv)
{
    // The application object sees the executable's name alone, so no option of the toolkit's
    // ("-platform") can undo the offscreen platform the environment names (runExport).
    static int applicationArgc = 1;
    g_messagesBefore = qInstallMessageHandler(refuseOnFatalMessage);
    auto application = std::make_unique<QGuiApplication>(applicationArgc, argv);
    qInstallMessageHandler(g_messagesBefore);
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return nullptr;
    return application;
}
} // namespace

QStringList HubEntry::arguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

HubEntry::Mode HubEntry::mode(int argc, const char *const *argv)
{
    if (hasArgument(argc, argv, "--vision-analyze"))
        return Mode::Vision;
    for (const char *option : {"--dump-frames", "--live-profile", "--capture-session-fd"}) {
        if (hasArgument(argc, argv, option))
            return Mode::Export;
    }
    return Mode::Window;
}

int HubEntry::runExport(int argc, char **argv, void (*prepareBrowserEngine)())
{
    const QStringList arguments = HubEntry::arguments(argc, argv);
    // What the process's environment says to the libraries is settled before anything can start a
    // thread, and never written afterwards (StartEnvironment.h). The platform is fixed when the
    // application object is made; on the offscreen one no window can be shown and the hub can never
    // become the active application. The browser engine (the frames can hold live web views) runs
    // for this user and keeps its processes' logging to fatal errors: the engine writes its own
    // errors straight to standard error (a process of its that ended, a launcher it lost), and the
    // export says what they come to in its failure line.
    startenvironment::set("QT_QPA_PLATFORM", "offscreen");
    browsersandbox::prepare();
    if (const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"); !browserlogging::asked(flags, {}))
        startenvironment::set("QTWEBENGINE_CHROMIUM_FLAGS", browserlogging::quietFlags(flags));

    // The credential descriptor is judged before anything opens a descriptor, while every one of the
    // process is still the parent's: once the hub has opened its own (the event loop's, the signal
    // pipe), a number the parent never passed would name one of them, and the hand-off would read it
    // and close it. It is kept from every child at once, too, before anything can start one (the
    // browser engine's helpers, the companion); the hand-off reads it later.
    if (const std::optional<int> descriptor = credentialDescriptor(arguments)) {
        try {
            CaptureSession::requirePrivate(*descriptor);
        } catch (const HubError &error) {
            writeLine(STDERR_FILENO, (QStringLiteral("Frame dump failed: ") + error.description() + u'\n').toUtf8());
            return 1;
        }
        CaptureSession::keepFromChildren(*descriptor);
    }
    if (prepareBrowserEngine)
        prepareBrowserEngine();
    g_exportMessagesBefore = qInstallMessageHandler(keepOwnMessages);
    const auto messagesBack = qScopeGuard([] { qInstallMessageHandler(g_exportMessagesBefore); });

    const std::unique_ptr<QGuiApplication> application = offscreenApplication(argv);
    if (!application) {
        writeLine(STDERR_FILENO, kActivationRefusal);
        return 1;
    }
    // The frames draw the window's symbols from the theme the window uses, never the desktop's.
    useHubIconTheme();

    std::exception_ptr failure;
    {
        // Declared before the job, so the job's handle goes first and the dispositions found here
        // come back when the bridge goes, on every way out of this block.
        std::unique_ptr<SignalBridge> signals;
        try {
            signals = std::make_unique<SignalBridge>(QList<int>{SIGINT, SIGTERM});
        } catch (const HubError &) {
            failure = std::current_exception();
        }
        if (!failure) {
            // A signal only asks the export to stop; its clean-up runs before the process ends, and
            // a second signal changes nothing. The stop exists before the export starts: the export
            // looks for signals from its first step on, before its job's handle is returned.
            const CancelSource stop;
            QObject::connect(signals.get(), &SignalBridge::received, signals.get(), [stop](int) { stop.cancel(); });
            const Job job =
                Job::start([arguments, stop](CancelToken) { return HeadlessFrames::dump(arguments, stop.token()); });
            // An export refused by its options has ended already, before any event loop runs.
            if (!job.isFinished()) {
                const Job quit = Job::start([job](CancelToken) -> QCoro::Task<void> {
                    co_await job.finished();
                    QCoreApplication::quit();
                });
                QCoreApplication::exec();
            }
            failure = job.error();
        }
        if (failure)
            writeLine(STDERR_FILENO,
                      (QStringLiteral("Frame dump failed: ") + errorDescription(failure) + QLatin1Char('\n')).toUtf8());
    }
    return failure ? 1 : 0;
}
