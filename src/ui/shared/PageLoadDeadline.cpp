/*
 * Drives a web view through Qt's meta-object system: load() arms a single-shot timer and then sets
 * the view's url property, and the view's loading notify signal calls viewLoadingChanged(). That
 * slot stops the timer once the armed load has been seen starting and then ending. If the timer
 * fires while the view still reports loading, stop() calls the view's stop method.
 */
#include "ui/shared/PageLoadDeadline.h"

#include "platform/BrowserEngineSandbox.h"

#include <QMetaProperty>

PageLoadDeadline::PageLoadDeadline(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // On expiry the view is stopped only if it still reports loading; a load that has already
    // ended is left alone.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (viewLoading())
            stop();
    });
}

void PageLoadDeadline::setView(QObject *view)
{
    if (m_view == view)
        return;
    // The previous view's reports no longer reach this object, and its pending deadline ends with
    // it.
    disconnect(m_loadingChanges);
    m_deadline.stop();
    m_view = view;
    if (view) {
        browsersandbox::viewMade();
        const QMetaObject *meta = view->metaObject();
        // The view is reached by name: the notify signal of its loading property, whichever it is,
        // drives viewLoadingChanged(); a view without one ends its deadline only by time-out or
        // stop().
        const QMetaProperty loading = meta->property(meta->indexOfProperty("loading"));
        const QMetaMethod settle = metaObject()->method(metaObject()->indexOfSlot("viewLoadingChanged()"));
        if (loading.hasNotifySignal())
            m_loadingChanges = connect(view, loading.notifySignal(), this, settle);
    }
    Q_EMIT viewChanged();
}

void PageLoadDeadline::setTimeout(int milliseconds)
{
    if (m_timeout.count() == milliseconds)
        return;
    m_timeout = std::chrono::milliseconds(milliseconds);
    Q_EMIT timeoutChanged();
}

void PageLoadDeadline::load(const QUrl &url)
{
    if (!m_view)
        return;
    // Armed before the view is told: a replaced load may report its end while the new one is set.
    m_started = false;
    m_deadline.start(m_timeout);
    m_view->setProperty("url", url);
}

void PageLoadDeadline::stop()
{
    m_deadline.stop();
    if (m_view)
        QMetaObject::invokeMethod(m_view, "stop");
}

void PageLoadDeadline::viewLoadingChanged()
{
    // A report of not loading before any report of loading belongs to a replaced load and leaves
    // the deadline running.
    if (viewLoading())
        m_started = true;
    else if (m_started)
        m_deadline.stop();
}

bool PageLoadDeadline::viewLoading() const
{
    return m_view && m_view->property("loading").toBool();
}
