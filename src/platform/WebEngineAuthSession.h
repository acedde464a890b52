#pragma once

#include "platform/WebAuthSession.h"

#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickWindow;

// The web session as a modal Qt Quick window (SignInWindow.qml) whose browser view runs on an
// off-the-record profile of its own. The callback is caught by a URL scheme handler; the window
// never loads it. Destroying a running session cancels it. The browser engine's module is loaded
// (browserengine::load) when a first session starts, if nothing has loaded it before.
class WebEngineAuthSession : public WebAuthSession
{
public:
    WebEngineAuthSession();
    ~WebEngineAuthSession() override;

    bool start(Request request, Completion completion) override;
    void cancel() override;

private:
    void finish(QUrl callbackURL, Error error);

    Completion m_completion;
    bool m_started = false;
    bool m_finished = false;
    std::unique_ptr<QObject> m_context;
    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
};
