#pragma once

#include "platform/WebAuthSession.h"

#include <QPointer>

#include <memory>

struct BrowserEngineApi;
class QQmlEngine;
class QQuickWindow;

// The web session as a modal Qt Quick window (SignInWindow.qml) whose browser view runs on an
// off-the-record profile of its own. The callback is caught by a URL scheme handler; the window
// never loads it. Destroying a running session cancels it. The page is shown once what pages need is
// there (webpages) and the browser engine's module is loaded, which a first session starts on a
// worker if nothing has loaded it before; the session's thread goes on meanwhile.
class WebEngineAuthSession : public WebAuthSession
{
public:
    WebEngineAuthSession();
    ~WebEngineAuthSession() override;

    bool start(Request request, Completion completion) override;
    void cancel() override;

private:
    // Makes the sign-in window and shows it; false when it cannot be.
    bool show(const Request &request, const BrowserEngineApi *browser);
    void finish(QUrl callbackURL, Error error);

    Completion m_completion;
    bool m_started = false;
    bool m_finished = false;
    // Inside start(): a page that cannot be shown refuses the start rather than ending the session.
    bool m_starting = false;
    bool m_refused = false;
    std::unique_ptr<QObject> m_context;
    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
};
