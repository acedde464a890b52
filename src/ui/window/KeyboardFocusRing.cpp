// The keyboard focus's ring and view: the ring around the visible part of the focused control, and
// the scrolling areas brought round to the control and to a text's caret, and kept there as
// layouts move it.
#include "ui/window/KeyboardFocus.h"

#include "ui/window/FocusItems.h"
#include "ui/window/FocusOrder.h"

#include <QMetaMethod>

#include <algorithm>
#include <utility>

void KeyboardFocus::scrollIntoView(QQuickItem *item, const QRectF &part)
{
    // Room for the ring around it.
    constexpr qreal margin = kRingOffset + kRingWidth;
    // Where the layouts put it now: a control just made (a list's new row) is laid out on the next
    // frame, and would be scrolled to where it does not stay.
    std::vector<QQuickItem *> line;
    for (QQuickItem *up = item; up; up = up->parentItem())
        line.push_back(up);
    std::for_each(line.rbegin(), line.rend(), [](QQuickItem *up) { up->ensurePolished(); });
    for (QQuickItem *area = focusitems::areaOf(item); area; area = focusitems::areaOf(area)) {
        if (!area->property("interactive").toBool())
            continue;
        const QRectF rect = item->mapRectToItem(area, part).adjusted(-margin, -margin, margin, margin);
        for (const bool horizontal : {false, true}) {
            const qreal view = horizontal ? area->width() : area->height();
            const qreal start = horizontal ? rect.left() : rect.top();
            const qreal end = horizontal ? rect.right() : rect.bottom();
            // Its start in view before its end, when it is larger than the view.
            const qreal shift = start < 0 ? start : end > view ? std::min(end - view, start) : 0;
            if (shift == 0)
                continue;
            const char *position = horizontal ? "contentX" : "contentY";
            const qreal origin = area->property(horizontal ? "originX" : "originY").toReal();
            const qreal extent = area->property(horizontal ? "contentWidth" : "contentHeight").toReal();
            const qreal moved =
                std::clamp(area->property(position).toReal() + shift, origin, std::max(origin, origin + extent - view));
            m_scrolling = true;
            area->setProperty(position, moved);
            m_scrolling = false;
        }
    }
}

void KeyboardFocus::focusHidden()
{
    if (m_ringItem && !m_ringItem->isVisible() && m_ringItem->hasActiveFocus())
        scheduleRecovery();
}

void KeyboardFocus::followCaret()
{
    // A text read by moving its caret by keys (a diff, a reason) scrolls with the caret, line by
    // line; a caret a pointer placed is where the user sees it.
    QQuickItem *item = m_ringItem;
    if (item && item->hasActiveFocus() && m_byKeyboard)
        scrollIntoView(item, item->property("cursorRectangle").toRectF());
}

void KeyboardFocus::areaScrolled()
{
    // Scrolled by the user (or by a list of its own accord), the area shows what it was scrolled to.
    if (!m_scrolling)
        m_keepInView = false;
    updateRing();
}

void KeyboardFocus::layoutMoved()
{
    updateRing();
    // Once the layouts have settled: a layout moves its items one after another.
    if (m_keepInView && m_byKeyboard && !std::exchange(m_keepScheduled, true))
        QMetaObject::invokeMethod(this, &KeyboardFocus::keepInView, Qt::QueuedConnection);
}

void KeyboardFocus::keepInView()
{
    m_keepScheduled = false;
    QQuickItem *item = m_ringItem;
    if (!item || !m_keepInView || !m_byKeyboard || !item->hasActiveFocus() || !item->isVisible())
        return;
    // A text read by its caret keeps its caret in view, not its start.
    scrollIntoView(item, item->inherits("QQuickTextEdit") ? item->property("cursorRectangle").toRectF()
                                                          : focusitems::box(item));
}

void KeyboardFocus::followRing(QQuickItem *item)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_ringConnections))
        disconnect(connection);
    m_ringConnections.clear();
    m_ringItem = item;
    if (item) {
        // Wherever the control moves (a scroll, a layout, a pop-up placed), the ring follows; moved by
        // a layout, the control is brought back into view.
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            const auto moved =
                focusitems::isScrolledContent(up) ? &KeyboardFocus::areaScrolled : &KeyboardFocus::layoutMoved;
            for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged})
                m_ringConnections.append(connect(up, signal, this, moved));
            for (auto signal : {&QQuickItem::widthChanged, &QQuickItem::heightChanged})
                m_ringConnections.append(connect(up, signal, this, &KeyboardFocus::layoutMoved));
            for (auto signal : {&QQuickItem::visibleChanged, &QQuickItem::opacityChanged})
                m_ringConnections.append(connect(up, signal, this, &KeyboardFocus::updateRing));
            m_ringConnections.append(connect(up, &QQuickItem::parentChanged, this, &KeyboardFocus::updateRing));
        }
        // Hidden while it has the focus (an offer its result replaces), it keeps the focus: Qt Quick
        // moves none away from a control that is hidden.
        m_ringConnections.append(connect(item, &QQuickItem::visibleChanged, this, &KeyboardFocus::focusHidden));
        // Nor does a list that sets the control's row aside for reuse, which its row hears of through
        // what the list attached to it.
        if (QQuickItem *list = focusorder::listOf(item))
            if (QQuickItem *row = focusorder::entryOf(list, item))
                for (QObject *attached : row->children())
                    if (const int signal = attached->metaObject()->indexOfSignal("pooled()");
                        signal >= 0 && attached->inherits("QQuickItemViewAttached"))
                        m_ringConnections.append(
                            connect(attached, attached->metaObject()->method(signal), this,
                                    metaObject()->method(metaObject()->indexOfMethod("rowSetAside()"))));
        const QMetaObject *meta = item->metaObject();
        if (const int index = meta->indexOfProperty("cursorRectangle");
            index >= 0 && meta->property(index).hasNotifySignal() && item->inherits("QQuickTextEdit"))
            m_ringConnections.append(connect(item, meta->property(index).notifySignal(), this,
                                             metaObject()->method(metaObject()->indexOfMethod("followCaret()"))));
    }
    updateRing();
}

void KeyboardFocus::updateRing()
{
    QQuickItem *item = m_ringItem;
    bool shown = false;
    QRectF rect;
    qreal radius = 0;
    if (item && m_window && item->window() == m_window && item->isVisible() && item->hasActiveFocus()) {
        // While the keyboard is in use, as the desktop draws it: a program that moves the focus
        // after a pointer's press draws none, and the first key draws it where the focus is.
        shown = m_byKeyboard;
        // Around what is seen of it.
        QRectF seen = item->mapRectToScene(focusitems::box(item));
        for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (up->opacity() <= 0)
                seen = QRectF();
            else if (up->clip())
                seen = seen.intersected(up->mapRectToScene(focusitems::box(up)));
        }
        seen = seen.intersected(QRectF(0, 0, m_window->width(), m_window->height()));
        shown = shown && !seen.isEmpty();
        // On whole pixels, where a thin line is drawn sharp rather than smeared over two rows.
        rect = QRectF(seen.adjusted(-kRingOffset, -kRingOffset, kRingOffset, kRingOffset).toAlignedRect());
        // The control's own corners, widened by the ring's distance.
        const auto *background = item->property("background").value<QQuickItem *>();
        const QVariant corner = background ? background->property("radius") : QVariant();
        radius = (corner.isValid() ? corner.toReal() : 2) + kRingOffset;
    }
    if (!shown) {
        rect = QRectF();
        radius = 0;
    }
    if (shown == m_ringShown && rect == m_ringRect && radius == m_ringRadius)
        return;
    m_ringShown = shown;
    m_ringRect = rect;
    m_ringRadius = radius;
    Q_EMIT ringChanged();
}
