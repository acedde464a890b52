/*
 * Puts an event filter on the page's window so wheels are seen before the web view's items take
 * them. When the pointer is over the page and `pageTakes` says the page cannot scroll that way, a
 * copy of the wheel is sent to the list and the original is consumed. `setPage` follows the page's
 * `windowChanged`, so the filter moves with the page, and the destructor removes it.
 */
#include "ui/gates/PageWheel.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QWheelEvent>

#include <cmath>

PageWheel::~PageWheel()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void PageWheel::setPage(QQuickItem *page)
{
    if (m_page == page)
        return;
    // Drops the former page's `windowChanged` link, so that page can no longer move the filter.
    disconnect(m_windowConnection);
    m_page = page;
    if (page)
        m_windowConnection = connect(page, &QQuickItem::windowChanged, this, &PageWheel::watchWindow);
    watchWindow();
    Q_EMIT pageChanged();
}

void PageWheel::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    m_list = list;
    Q_EMIT listChanged();
}

void PageWheel::watchWindow()
{
    QQuickWindow *window = m_page ? m_page->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // The window sees a wheel before any item does: the page's own items take every one.
    if (window)
        window->installEventFilter(this);
}

bool PageWheel::pageTakes(QPointF delta, QPointF position, QSizeF contents, QSizeF view)
{
    // A mostly sideways turn, e.g. delta (30, −10), goes to the page.
    if (std::abs(delta.x()) > std::abs(delta.y()))
        return true;
    // Upward: the page takes it while scrolled more than half a pixel below its top, so a position
    // of 0.3 sends it to the list.
    if (delta.y() > 0)
        return position.y() > 0.5;
    // Downward: e.g. contents 1000 high, view 400, position 600 gives 1000 < 999.5, which is
    // false, so the list scrolls.
    if (delta.y() < 0)
        return position.y() + view.height() < contents.height() - 0.5;
    // A zero delta stays with the page.
    return true;
}

bool PageWheel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || watched != m_window || !m_page || !m_list || !m_page->isVisible())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF atPage = m_page->mapFromScene(wheel->position());
    // Wheels outside the page's rectangle pass through untouched.
    if (!QRectF(QPointF(0, 0), m_page->size()).contains(atPage))
        return false;
    // The pixel delta is used when the device gives one; otherwise the angle delta. Only the
    // direction matters to `pageTakes`.
    const QPointF delta = wheel->pixelDelta().isNull() ? QPointF(wheel->angleDelta()) : QPointF(wheel->pixelDelta());
    if (pageTakes(delta, m_page->property("scrollPosition").toPointF(), m_page->property("contentsSize").toSizeF(),
                  m_page->size()))
        return false;
    // The copy moves the position into the list's coordinates and keeps everything else; returning
    // true keeps the wheel from the engine.
    QWheelEvent forwarded(m_list->mapFromScene(wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                          wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(m_list, &forwarded);
    return true;
}
