/*
 * Two guards hold off quitting and closing the window while the session model owns a clean-up.
 * Each one starts the model's closeSession() once as a Job, refuses in the meantime, and acts on
 * the result: the quit guard emits `replied`, and the close guard closes the window again itself.
 * A QPointer to the guard is checked after each await, since the guard can be gone by then.
 */
#include "ui/window/CleanupGuards.h"

#include <QEvent>
#include <QWindow>

QuitGuard::Answer QuitGuard::requestQuit()
{
    const std::shared_ptr<SessionCleanup> model = m_model.lock();
    if (!model || !model->hasOwnedCleanup())
        return Answer::QuitNow;
    // Quit requests that come while a clean-up runs return QuitLater without starting a second
    // task; only the task clears the flag.
    if (!m_terminationPending) {
        m_terminationPending = true;
        // The task holds the model and the guard's weak pointer; the model's own clean-up joins
        // any other caller's, so a quit during a close clean-up waits for the same work.
        m_cleanup = Job::start([self = QPointer<QuitGuard>(this), model](CancelToken) -> QCoro::Task<void> {
            const bool succeeded = co_await model->closeSession();
            if (!self)
                co_return;
            self->m_terminationPending = false;
            if (!succeeded)
                writeStandardErrorLine(blockedLine);
            Q_EMIT self->replied(succeeded);
        });
    }
    return Answer::QuitLater;
}

CloseGuard::CloseGuard(std::shared_ptr<SessionCleanup> model, QObject *parent)
    : QObject(parent), m_model(std::move(model))
{}

void CloseGuard::attach(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool CloseGuard::shouldClose()
{
    // The close that the task itself issues after a successful clean-up: the flag is used up here,
    // so only that one close skips the clean-up, and the window's own decision still applies.
    if (m_cleanupApprovedClose) {
        m_cleanupApprovedClose = false;
        return askPrevious();
    }
    if (m_model && m_model->hasOwnedCleanup()) {
        // A second close during the clean-up is refused without starting another one.
        if (m_pending)
            return false;
        m_pending = true;
        m_cleanup = Job::start([self = QPointer<CloseGuard>(this), model = m_model](CancelToken) -> QCoro::Task<void> {
            const bool succeeded = co_await model->closeSession();
            if (!self)
                co_return;
            if (succeeded) {
                self->m_cleanupApprovedClose = true;
                // Comes back into shouldClose(), which lets this one close through.
                if (QPointer<QWindow> window = self->m_window)
                    window->close();
                // The close runs the window's close handling, which may delete this guard, so it
                // is checked again.
                if (!self)
                    co_return;
                // Cleared again in case the close never came back through shouldClose (no window
                // attached), so a later close is not let through unchecked.
                self->m_cleanupApprovedClose = false;
            } else {
                writeStandardErrorLine(remainsOpenLine);
            }
            self->m_pending = false;
            Q_EMIT self->cleanupFinished(succeeded);
        });
        return false;
    }
    return askPrevious();
}

bool CloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Only the attached window's close events are checked; the ignored event with true returned
    // stops the close.
    if (event->type() == QEvent::Close && watched == m_window && !shouldClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
