#include "platform/WebEngineAuthSession.h"

#include "platform/BrowserEngine.h"
#include "platform/BrowserEngineApi.h"
#include "platform/BrowserEngineHelper.h"
#include "platform/BrowserEngineSandbox.h"
#include "platform/SignInPage.h"
#include "platform/WebPages.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

// Generated with the QML module: registers SignInPage for the window. The module has no plugin
// (the library is static), so nothing else would call it.
void qml_register_types_Tavrilo_Platform_SignIn();

namespace
{
const QString kWindowFile = QStringLiteral("qrc:/qt/qml/Tavrilo/Platform/SignIn/SignInWindow.qml");
} // namespace

WebEngineAuthSession::WebEngineAuthSession() = default;

WebEngineAuthSession::~WebEngineAuthSession()
{
    if (m_started && !m_finished)
        finish({}, Error::CanceledLogin);
}

bool WebEngineAuthSession::start(Request request, Completion completion)
{
    if (m_started || !completion || !request.url.isValid() || request.callbackScheme.isEmpty())
        return false;
    // The window needs the GUI application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    m_context = std::make_unique<QObject>();
    m_completion = std::move(completion);
    m_started = true;
    // The page waits for what pages need and for the engine's module, which the window makes once
    // its first frame is up, without holding the window meanwhile: at once where they are there.
    // A page that cannot be shown then is a start refused; later, the session's end.
    m_starting = true;
    const QPointer<QObject> running(m_context.get());
    webpages::whenReady(m_context.get(), [this, running, request] {
        browserengine::loadInBackground([this, running, request](const BrowserEngineApi *browser) {
            if (!running || show(request, browser))
                return;
            if (m_starting)
                m_refused = true;
            else
                finish({}, Error::CannotShow);
        });
    });
    m_starting = false;
    if (std::exchange(m_refused, false)) {
        m_context.reset();
        m_completion = nullptr;
        m_started = false;
        return false;
    }
    return true;
}

bool WebEngineAuthSession::show(const Request &request, const BrowserEngineApi *browser)
{
    // The engine can only catch schemes it was told about before it started.
    const QByteArray scheme = request.callbackScheme.toLower().toUtf8();
    if (!browser || !browser->knowsScheme(scheme))
        return false;
    // An engine without its helper program would end the whole process at the page.
    if (browserhelper::unavailable())
        return false;
    [[maybe_unused]] static const bool registered = [] {
        qml_register_types_Tavrilo_Platform_SignIn();
        return true;
    }();

    // The engine, the profile and the window live exactly as long as the session runs.
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A profile without a storage name is off the record: cookies, cache and storage live in
    // memory and go with it. One per session, so nothing is shared either.
    browsersandbox::viewMade();
    // The callback ends the session while it runs; once `m_context` is gone, callbacks are dropped.
    QObject *profile =
        browser->makeSignInProfile(engine.get(), scheme, [this, running = QPointer(m_context.get())](const QUrl &url) {
            if (running)
                finish(url, Error::None);
        });
    auto *page = new SignInPage(request.url, request.callbackScheme, request.allowedHosts, engine.get());

    // The file is compiled into the program: a failure here is a fault of the program itself.
    QQmlComponent component(engine.get(), QUrl(kWindowFile));
    std::unique_ptr<QObject> root;
    if (component.isReady())
        root.reset(component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(page)},
                                                          {QStringLiteral("profile"), QVariant::fromValue(profile)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        qWarning().noquote() << "The sign-in window cannot be made:" << component.errorString();
        return false;
    }
    root.release();

    m_window = window;
    m_engine = engine.release();
    // However the window goes off screen (the user closes it, the desktop takes it away), the user
    // can no longer finish signing in there.
    QObject::connect(window, &QWindow::visibleChanged, m_context.get(), [this](bool visible) {
        if (!visible)
            finish({}, Error::CanceledLogin);
    });
    QObject::connect(page, &SignInPage::ended, m_context.get(), [this] { finish({}, Error::None); });

    window->setModality(Qt::ApplicationModal);
    if (QWindow *anchor = QGuiApplication::focusWindow(); anchor && anchor != window)
        window->setTransientParent(anchor);
    window->show();
    return true;
}

void WebEngineAuthSession::cancel()
{
    if (m_started && !m_finished)
        finish({}, Error::CanceledLogin);
}

void WebEngineAuthSession::finish(QUrl callbackURL, Error error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_context.reset(); // ends every connection and the callback handler's link to this object
    // The window goes before its profile, which goes with the engine: deferred deletions run in
    // the order they were asked for.
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
    if (m_engine)
        m_engine->deleteLater();
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    completion(std::move(callbackURL), error);
}
