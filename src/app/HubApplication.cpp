#include "app/HubApplication.h"

#include "cloud/HubNetwork.h"
#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"
#include "platform/BrowserEngineHelper.h"
#include "platform/GuiApplicationSetup.h"
#include "platform/SecretServiceKeyring.h"
#include "platform/SignalBridge.h"
#include "platform/WebEngineAuthSession.h"
#include "platform/WebPages.h"
#include "session/HubModel.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/IconTheme.h"
#include "ui/window/PortalOpenPanels.h"
#include "ui/window/QuickOpenPanels.h"
#include "ui/window/WindowPlacement.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QShortcut>
#include <QtConcurrent/QtConcurrentRun>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <functional>
#include <future>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

// Calls `closing` when its window is about to close, whether the close is let through or not.
class ClosingWatch : public QObject
{
public:
    explicit ClosingWatch(std::function<void()> closing) : m_closing(std::move(closing)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_closing();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_closing;
};

namespace
{
// Runs the event loop until `job` has ended.
void waitForEnd(const Job &job)
{
    if (job.isFinished())
        return;
    QEventLoop loop;
    auto wait = [](Job watched, QEventLoop *eventLoop) -> QCoro::Task<void> {
        co_await watched.finished();
        eventLoop->quit();
    };
    auto waiting = wait(job, &loop);
    loop.exec();
}
} // namespace

void HubApplication::recordPlacement()
{
    // A maximised or full-screen window opens next time at the size it had before.
    if (m_window && m_window->isVisible() && m_window->screen() && m_window->windowStates() == Qt::WindowNoState)
        m_placement = windowplacement::Placement{m_window->screen()->name(), m_window->geometry()};
}

void HubApplication::place(QQuickWindow *window)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<windowplacement::Screen> described;
    for (const QScreen *screen : screens)
        described.append({screen->name(), screen->availableGeometry()});
    const windowplacement::Opening opening =
        windowplacement::opening(windowplacement::load(), described, screens.indexOf(QGuiApplication::primaryScreen()));
    if (opening.screen >= 0)
        window->setScreen(screens.at(opening.screen));
    window->setGeometry(opening.geometry);
}

HubApplication::Platform HubApplication::desktopPlatform()
{
    return {std::make_shared<SecretServiceKeyring>(), [] { return std::make_unique<WebEngineAuthSession>(); }};
}

HubApplication::HubApplication(QGuiApplication &app, Platform platform) : m_app(app), m_platform(std::move(platform)) {}

HubApplication::~HubApplication()
{
    // The window goes before the model it shows, and the dialogs with the window.
    m_closeGuard.reset();
    m_engine.reset();
    m_desktopPanels.reset();
    m_panels.reset();
}

HubModel *HubApplication::windowModel()
{
    if (!m_model) {
        HubModel::Dependencies dependencies;
        dependencies.keyring = m_platform.keyring;
        dependencies.webSessions = m_platform.webSessions;
        dependencies.panels = m_desktopPanels;
        // Asked before the first page: an engine without its helper program would end the process.
        dependencies.webPagesUnavailable = browserhelper::unavailable().value_or(QString());
        m_model = std::make_unique<HubModel>(std::move(dependencies));
        m_cleanup = std::make_shared<HubModelCleanup>(m_model.get());
    }
    return m_model.get();
}

void HubApplication::quit()
{
    if (m_quitGuard.requestQuit() == QuitGuard::Answer::QuitNow)
        QCoreApplication::quit();
}

bool HubApplication::load()
{
    // Made on a worker while this thread loads the window's files and waits for Qt Quick's loader
    // thread: the font database (the desktop's font configuration parsed and every installed font
    // listed) and the image readers Qt Quick asks for before its first icon. Both are behind Qt's
    // own locks, so whichever thread comes first makes them and the other finds them made.
    m_firstFrameWork = std::async(std::launch::async, [] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
    // The window's files and the modules they import are read by Qt Quick's loader thread while
    // this one prepares the rest; the window is made from them below, where a load still under
    // way is waited for.
    const QUrl windowFile(QStringLiteral("qrc:/qt/qml/Tavrilo/Ui/window/HubWindow.qml"));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QQmlComponent windowReading(m_engine.get(), windowFile, QQmlComponent::Asynchronous);
    // Asked of the desktop while the views load, not when the first of them needs it.
    HubViewState::prepareSystemMotion();
    // Symbols come from one theme chosen here, never from the desktop's, so the window looks the
    // same on every machine.
    useHubIconTheme();
    // A page asked for before the context its pages share is made and the engine's module loaded
    // (both once the first frame is up) waits for them, without holding this thread.
    webpages::setPreparation([](std::function<void()> settled) {
        GuiApplicationSetup::shareOpenGLContextsWhenMade([settled = std::move(settled)] {
            browserengine::loadInBackground([settled](const BrowserEngineApi *) { settled(); });
        });
    });
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrilo-hub"));
    // The last window closing asks the quit guard like every other way out.
    m_app.setQuitOnLastWindowClosed(false);

    QObject::connect(&m_quitGuard, &QuitGuard::replied, &m_app, [](bool quitNow) {
        if (quitNow)
            QCoreApplication::quit();
    });
    QObject::connect(&m_app, &QGuiApplication::lastWindowClosed, &m_receiver, [this] { quit(); });
    // The session manager's save request (commitDataRequest) is no way out: desktops send it when
    // they save the session without ending it, and the hub has nothing unsaved. The end of the
    // session is the manager's die request, which Qt delivers as QEvent::Quit to the application:
    // it closes the window, which asks the close guard, and the last window closing asks the quit
    // guard.
    m_signals = std::make_unique<SignalBridge>(QList<int>{SIGINT, SIGTERM});
    QObject::connect(m_signals.get(), &SignalBridge::received, &m_receiver, [this] { quit(); });

    m_panels = std::make_shared<QuickOpenPanels>(m_engine.get());
    // The desktop's own choosers where its portal answers; the window's own otherwise.
    m_desktopPanels = std::make_shared<PortalOpenPanels>([] { return QDBusConnection::sessionBus(); }, m_panels);
    bool creationFailed = false;
    const QMetaObject::Connection failing =
        QObject::connect(m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, &m_receiver,
                         [&creationFailed] { creationFailed = true; });
    m_engine->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(windowModel())}});
    // The window's scene graph is chosen for the display's OpenGL before the window is made, and
    // shares that context with the browser engine's pages.
    GuiApplicationSetup::awaitSharedOpenGLContexts();
    m_engine->load(windowFile);
    const QList<QObject *> roots = m_engine->rootObjects();
    QObject::disconnect(failing);
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
    if (creationFailed || !m_window)
        return false;

    // The platform trust and the browser engine's libraries are loaded once the first frame is up,
    // each on a thread of its own: before it, they would take a core from the first frame; at the
    // first request or page, the window's thread would wait. The engine's sign-in schemes are
    // registered as it loads, long before a page can be opened. The OpenGL context its pages share,
    // which its libraries look for as they load, is shared before; where the window did not wait
    // for it, it is made then too (a page asked for earlier waits for both, webpages). The window's
    // icon waits likewise, its files found and drawn on a pool's thread: the first frame shows no
    // icon of the hub's own. From the event loop, once the frame's swap is done, and once: the
    // window swaps its first frames back to back, and a connection still there when the second is
    // swapped would queue the work twice.
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, &m_receiver,
        [this] {
            webpages::prepare();
            HubNetwork::shared().prepareTrust();
            QtConcurrent::run(hubIconImages, QIcon::themeSearchPaths())
                .then(&m_receiver, [](const QList<QImage> &images) {
                    QIcon icon;
                    for (const QImage &image : images)
                        icon.addPixmap(QPixmap::fromImage(image));
                    if (!icon.isNull())
                        QGuiApplication::setWindowIcon(icon);
                });
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));

    m_closeGuard = std::make_unique<CloseGuard>(m_cleanup);
    m_closeGuard->attach(m_window);
    place(m_window);
    // The cursor library asks the display for its extensions the first time a cursor is set. Set
    // as the window is mapped, while the display is idle, that costs a round trip; left to the
    // pointer entering the window, it comes right after the first frame, while the display still
    // copies that frame, and the window's thread waited for it some 30 to 40 ms.
    m_window->setCursor(Qt::ArrowCursor);
    m_window->show();
    // Where the window is when it closes: the platform reports the geometry it has while shown, and
    // nothing reliable once it is gone.
    m_placementRecorder = std::make_unique<ClosingWatch>([this] { recordPlacement(); });
    m_window->installEventFilter(m_placementRecorder.get());
    m_panels->setWindow(m_window);
    m_desktopPanels->setWindow(m_window);
    auto *quitShortcut = new QShortcut(QKeySequence::Quit, m_window);
    quitShortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(quitShortcut, &QShortcut::activated, &m_receiver, [this] { quit(); });

    // The model goes to the quit guard first, then starts: a quit before this has run has nothing
    // to wait for. A failed start leaves its sentence in the status line; nothing restarts it.
    m_start = Job::start([this](CancelToken token) -> QCoro::Task<void> {
        m_quitGuard.setModel(m_cleanup);
        co_await m_model->start(token);
    });
    return true;
}

int HubApplication::exec()
{
    const int status = m_app.exec();
    // Closed or quit: where the window was is where it opens next time.
    recordPlacement();
    if (m_placement)
        windowplacement::save(*m_placement);
    // The window's content goes: its start task ends, and the model is destroyed only after it has.
    m_start.cancel();
    waitForEnd(m_start);
    return status;
}

int HubApplication::run(QGuiApplication &app)
{
    HubApplication hub(app, desktopPlatform());
    if (!hub.load())
        return 1;
    return hub.exec();
}
