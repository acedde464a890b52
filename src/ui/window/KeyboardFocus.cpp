#include "ui/window/KeyboardFocus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <algorithm>
#include <utility>

namespace
{
// How many controls either side of the focused one are remembered: its successor is looked for
// among them once it is gone.
constexpr int kNeighbours = 24;

QRectF box(const QQuickItem *item)
{
    return QRectF(0, 0, item->width(), item->height());
}

QQuickItem *popupItemOf(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem"))
            return up;
    return nullptr;
}

// A menu (or a combo box's list) moves the focus among its own entries.
bool isMenu(const QQuickItem *popupItem)
{
    const QObject *popup = popupItem->parent();
    return popup && (popup->inherits("QQuickMenu") || (popup->parent() && popup->parent()->inherits("QQuickComboBox")));
}

QQuickItem *areaOf(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

// The row of the list `area` that `item` lies in; -1 when the area is no list or the item in none
// of its rows. A list's rows are items in the order they were made, not in the list's order.
int rowOf(QQuickItem *area, const QQuickItem *item)
{
    if (!area || !item || !area->inherits("QQuickListView") || !area->isAncestorOf(item))
        return -1;
    auto *content = area->property("contentItem").value<QQuickItem *>();
    if (!content)
        return -1;
    const QPointF centre = item->mapToItem(content, QPointF(item->width() / 2, item->height() / 2));
    int row = -1;
    QMetaObject::invokeMethod(area, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, centre.x()),
                              Q_ARG(qreal, centre.y()));
    return row;
}

// A control whose own handling presses it on space: a button, or a combo box whose list is closed
// (an open one takes Return itself, for the entry it shows).
bool pressesOnSpace(const QQuickItem *item)
{
    if (item->inherits("QQuickAbstractButton"))
        return true;
    if (item->inherits("QQuickComboBox")) {
        const auto *popup = item->property("popup").value<QObject *>();
        return !popup || !popup->property("visible").toBool();
    }
    return false;
}

bool isPressKey(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// An editable multi-line field, into which Tab would type a tab.
bool isMultiLineField(const QQuickItem *item)
{
    return item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool();
}

// Where the focus rests: on nothing a user acts on (the window's content, a container that took it
// back from a control that went, a pop-up that closed), on an open pop-up itself, or on a control.
enum class Holder { nothing, popup, control };

// A control is a Tab stop, a text (read-only text takes the focus when clicked into to select it),
// or what this object put the focus on; a list's row that the list gave the focus to as its current
// item, or the list itself, is none.
Holder holderOf(const QQuickWindow *window, QQuickItem *item, const QQuickItem *placed)
{
    if (!item || item == window->contentItem())
        return Holder::nothing;
    if (QQuickItem *popup = popupItemOf(item)) {
        if (!popup->isVisible())
            return Holder::nothing;
        return item == popup ? Holder::popup : Holder::control;
    }
    if (!item->isVisible())
        return Holder::nothing;
    if (item->activeFocusOnTab() || item == placed || item->inherits("QQuickTextEdit") ||
        item->inherits("QQuickTextInput"))
        return Holder::control;
    return Holder::nothing;
}

// The controls Tab (or Shift+Tab) reaches from `from`, nearest first.
std::vector<QPointer<QQuickItem>> chainFrom(QQuickItem *from, bool forward)
{
    std::vector<QPointer<QQuickItem>> chain;
    QQuickItem *at = from;
    for (int i = 0; i < kNeighbours; ++i) {
        at = at->nextItemInFocusChain(forward);
        if (!at || at == from || std::find(chain.cbegin(), chain.cend(), at) != chain.cend())
            break;
        chain.emplace_back(at);
    }
    return chain;
}

bool hasProperty(const QObject *object, const char *name)
{
    return object->metaObject()->indexOfProperty(name) >= 0;
}

bool keyboardReason(int reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}
} // namespace

KeyboardFocusAttached::KeyboardFocusAttached(QObject *owner) : QObject(owner)
{
    // A pop-up's item is made anew by nothing but the pop-up; it is named each time it shows.
    if (owner && owner->inherits("QQuickPopup"))
        connect(owner, SIGNAL(aboutToShow()), this, SLOT(nameDialog()));
}

QQmlListProperty<QQuickItem> KeyboardFocusAttached::heirs()
{
    using List = QQmlListProperty<QQuickItem>;
    return List(
        this, &m_heirs,
        [](List *list, QQuickItem *item) {
            static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->emplace_back(item);
            Q_EMIT static_cast<KeyboardFocusAttached *>(list->object)->heirsChanged();
        },
        [](List *list) { return qsizetype(static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->size()); },
        [](List *list, qsizetype index) -> QQuickItem * {
            return static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->at(size_t(index));
        },
        [](List *list) {
            static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->clear();
            Q_EMIT static_cast<KeyboardFocusAttached *>(list->object)->heirsChanged();
        });
}

QList<QQuickItem *> KeyboardFocusAttached::heirItems() const
{
    QList<QQuickItem *> items;
    for (const QPointer<QQuickItem> &heir : m_heirs)
        if (heir)
            items.append(heir);
    return items;
}

void KeyboardFocusAttached::setDialogName(const QString &name)
{
    if (name == m_dialogName)
        return;
    m_dialogName = name;
    nameDialog();
    Q_EMIT dialogNameChanged();
}

void KeyboardFocusAttached::nameDialog()
{
    QObject *popup = parent();
    if (!popup || !popup->inherits("QQuickPopup"))
        return;
    QQuickItem *popupItem = nullptr;
    for (QObject *child : popup->children())
        if (child->inherits("QQuickPopupItem"))
            popupItem = static_cast<QQuickItem *>(child);
    // The name is written through the pop-up's own imports, where Accessible is known.
    if (QQmlContext *context = qmlContext(popup); popupItem && context)
        QQmlProperty(popupItem, QStringLiteral("Accessible.name"), context).write(m_dialogName);
}

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent) {}

KeyboardFocus::~KeyboardFocus()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

KeyboardFocusAttached *KeyboardFocus::qmlAttachedProperties(QObject *object)
{
    return new KeyboardFocusAttached(object);
}

void KeyboardFocus::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusChanged);
        connect(m_window, &QWindow::activeChanged, this, &KeyboardFocus::focusChanged);
        connect(m_window, &QWindow::widthChanged, this, &KeyboardFocus::updateRing);
        connect(m_window, &QWindow::heightChanged, this, &KeyboardFocus::updateRing);
        showScreen();
    }
    followRing(nullptr);
    Q_EMIT windowChanged();
}

void KeyboardFocus::setScreen(QQuickItem *screen)
{
    if (screen == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    // A screen fading in is shown once it is visible at all.
    if (m_screen)
        connect(m_screen, &QQuickItem::visibleChanged, this, &KeyboardFocus::showScreen);
    QMetaObject::invokeMethod(this, &KeyboardFocus::showScreen, Qt::QueuedConnection);
    Q_EMIT screenChanged();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_byKeyboard = false;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(static_cast<QKeyEvent *>(event));
    default:
        break;
    }
    return false;
}

bool KeyboardFocus::handleKey(QKeyEvent *key)
{
    const bool press = key->type() == QEvent::KeyPress;
    if (press)
        m_byKeyboard = true;
    QQuickItem *focus = m_window->activeFocusItem();
    if (isPressKey(key)) {
        if (press) {
            if (!focus || !focus->isEnabled() || !pressesOnSpace(focus))
                return false;
            if (key->isAutoRepeat())
                return true; // held: pressed once, as space is
            m_pressed = focus;
        } else {
            if (!m_pressed)
                return false; // a press the button did not get from here
            if (key->isAutoRepeat())
                return true;
            const QPointer<QQuickItem> pressed = std::exchange(m_pressed, nullptr);
            if (pressed != focus)
                return true; // the focus moved away meanwhile: no press is finished on another control
        }
        QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(m_window, &space);
        return true;
    }
    if (press && focus && isMultiLineField(focus) && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        if (QQuickItem *next = focus->nextItemInFocusChain(forward); next && next != focus)
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool KeyboardFocus::inShownArea(const QQuickItem *item) const
{
    if (QQuickItem *popup = popupItemOf(const_cast<QQuickItem *>(item)))
        return popup->isVisible();
    return !m_screen || m_screen == item || m_screen->isAncestorOf(item);
}

bool KeyboardFocus::canTake(const QQuickItem *item) const
{
    if (!item || !m_window || item->window() != m_window || !item->isVisible() || !item->isEnabled() ||
        item->width() <= 0 || item->height() <= 0)
        return false;
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->opacity() <= 0)
            return false;
    return inShownArea(item);
}

QQuickItem *KeyboardFocus::firstControl(QQuickItem *under) const
{
    if (!under || !under->isVisible())
        return nullptr;
    for (QQuickItem *child : under->childItems()) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (child->activeFocusOnTab() && canTake(child))
            return child;
        if (QQuickItem *found = firstControl(child))
            return found;
    }
    return nullptr;
}

KeyboardFocus::Place KeyboardFocus::placeOf(QQuickItem *item) const
{
    Place place;
    place.item = item;
    place.area = areaOf(item);
    place.row = rowOf(place.area, item);
    place.popup = popupItemOf(item);
    place.inPopup = place.popup != nullptr;
    for (const Opener &entry : m_openers)
        if (place.popup && entry.popup == place.popup)
            place.opener = entry.opener;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        place.ancestors.emplace_back(up);
    place.forward = chainFrom(item, true);
    place.backward = chainFrom(item, false);
    for (QQuickItem *up = item; up && place.heirs.empty(); up = up->parentItem())
        if (const auto *attached =
                qobject_cast<KeyboardFocusAttached *>(qmlAttachedPropertiesObject<KeyboardFocus>(up, false)))
            for (QQuickItem *heir : attached->heirItems())
                place.heirs.emplace_back(heir);
    return place;
}

void KeyboardFocus::focusChanged()
{
    if (!m_window)
        return;
    QQuickItem *item = m_window->activeFocusItem();
    const Holder holder = holderOf(m_window, item, m_placed);
    // The control that had the focus before it went into a pop-up opened it.
    if (QQuickItem *popup = item ? popupItemOf(item) : nullptr; popup && m_last.item && m_last.popup != popup) {
        std::erase_if(m_openers, [](const Opener &entry) { return !entry.popup || !entry.popup->isVisible(); });
        const auto entry = std::find_if(m_openers.begin(), m_openers.end(),
                                        [popup](const Opener &opener) { return opener.popup == popup; });
        if (entry == m_openers.end())
            m_openers.push_back({popup, m_last.item});
        // A pop-up opened again from the screen, before its closing had finished (a sheet fading
        // out and in again): by the control that opened it this time. The focus coming back from a
        // pop-up it opened in turn (a menu) leaves its opener as it was.
        else if (!m_last.inPopup)
            entry->opener = m_last.item;
    }
    if (holder == Holder::nothing) {
        followRing(nullptr);
        scheduleRecovery();
        return;
    }
    // A dialog that took the focus itself hands it to its first control.
    if (holder == Holder::popup) {
        followRing(nullptr);
        if (!isMenu(item))
            if (QQuickItem *first = firstControl(item))
                first->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::PopupFocusReason);
        return;
    }
    if (item != m_placed && m_waiting) {
        disconnect(m_waitingConnection);
        m_waiting.clear();
    }
    m_focusByKeyboard = m_byKeyboard;
    m_last = placeOf(item);
    scrollIntoView(item);
    followRing(item);
}

void KeyboardFocus::scheduleRecovery()
{
    if (m_recoveryScheduled)
        return;
    m_recoveryScheduled = true;
    // Once what took the focus away has settled: a pop-up has finished closing, a row has left its
    // list, a control disabled with its neighbours (a turn starting) has its neighbours enabled.
    QMetaObject::invokeMethod(this, &KeyboardFocus::recover, Qt::QueuedConnection);
}

void KeyboardFocus::recover()
{
    m_recoveryScheduled = false;
    // A window without the focus gave its own away; it gets it back when it is activated.
    if (!m_window || !m_window->isActive() ||
        holderOf(m_window, m_window->activeFocusItem(), m_placed) != Holder::nothing)
        return;
    if (QQuickItem *target = successor(m_last))
        place(target, m_last);
}

QQuickItem *KeyboardFocus::successor(const Place &lost) const
{
    // A control that still can take it had it taken by a container (a list moving its current row).
    if (canTake(lost.item) && (lost.item->activeFocusOnTab() || lost.item == m_placed))
        return lost.item;
    // Where it is now, unless it has left the window (a list's row on its way out): then where it was.
    Place from = lost.item && lost.item->window() == m_window ? placeOf(lost.item) : lost;
    // A pop-up that closed gives the focus back to the control that opened it, or to what that
    // control would give it to.
    if (from.inPopup && (!from.popup || !from.popup->isVisible())) {
        QQuickItem *opener = lost.opener ? lost.opener.data() : from.opener.data();
        if (canTake(opener))
            return opener;
        if (!opener)
            return m_screen ? firstControl(m_screen) : nullptr;
        from = placeOf(opener);
    }
    // A screen that gave way: the shown one's first control.
    if (from.item && from.item->window() == m_window && !from.inPopup && m_screen && !inShownArea(from.item))
        return firstControl(m_screen);
    // The next control of its scrolling area, before Tab would leave the area: the next gate of
    // the list.
    if (from.area) {
        for (const QPointer<QQuickItem> &next : from.forward) {
            if (!next)
                continue;
            if (!from.area->isAncestorOf(next))
                break;
            // Below it in the list, not in a row above it that was made later: a row that stays
            // after its control went (a gate decided) is passed over, one that went is taken by
            // the row after it.
            if (const int row = rowOf(from.area, next); from.row >= 0 && row >= 0) {
                const bool rowStays = lost.item && lost.item->window() == m_window;
                if (row < from.row || (rowStays && row == from.row))
                    continue;
            }
            if (canTake(next))
                return next;
        }
    }
    for (const QPointer<QQuickItem> &heir : from.heirs)
        if (canTake(heir))
            return heir;
    if (QQuickItem *near = nearest(from))
        return near;
    return m_screen ? firstControl(m_screen) : nullptr;
}

// Of the controls around `from`, the one that shares the nearest ancestor with it: a control of
// the same row before one of the same section, and one after it before one before it.
QQuickItem *KeyboardFocus::nearest(const Place &from) const
{
    QQuickItem *best = nullptr;
    size_t bestDistance = from.ancestors.size();
    for (const auto *side : {&from.forward, &from.backward}) {
        for (const QPointer<QQuickItem> &candidate : *side) {
            if (!canTake(candidate))
                continue;
            for (size_t distance = 0; distance < bestDistance; ++distance) {
                const QPointer<QQuickItem> &ancestor = from.ancestors.at(distance);
                if (ancestor && ancestor->isAncestorOf(candidate)) {
                    best = candidate;
                    bestDistance = distance;
                    break;
                }
            }
        }
    }
    return best;
}

void KeyboardFocus::place(QQuickItem *item, const Place &lost)
{
    disconnect(m_waitingConnection);
    m_waiting.clear();
    // A control disabled for a moment (while a control it sent is in flight) takes the focus back
    // once it is enabled, unless the focus has moved on meanwhile.
    QQuickItem *anchor = lost.item;
    if (lost.inPopup && lost.popup && !lost.popup->isVisible())
        anchor = lost.opener;
    if (anchor && anchor->isVisible() && !anchor->isEnabled()) {
        m_waiting = anchor;
        m_waitingConnection = connect(anchor, &QQuickItem::enabledChanged, this, &KeyboardFocus::returnToWaiting);
    }
    m_placed = item;
    item->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardFocus::returnToWaiting()
{
    if (!m_waiting || !m_waiting->isEnabled())
        return;
    QQuickItem *waiting = m_waiting;
    disconnect(m_waitingConnection);
    m_waiting.clear();
    if (m_window && m_window->activeFocusItem() == m_placed && canTake(waiting)) {
        m_placed = waiting;
        waiting->forceActiveFocus(m_focusByKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}

void KeyboardFocus::showScreen()
{
    if (!m_window || !m_screen || !m_screen->isVisible())
        return;
    QQuickItem *focus = m_window->activeFocusItem();
    if (focus && holderOf(m_window, focus, m_placed) != Holder::nothing &&
        (popupItemOf(focus) || m_screen->isAncestorOf(focus)))
        return;
    if (QQuickItem *first = firstControl(m_screen)) {
        m_placed = first;
        first->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}

void KeyboardFocus::scrollIntoView(QQuickItem *item) const
{
    // Room for the ring around it.
    constexpr qreal margin = kRingOffset + kRingWidth;
    // Where the layouts put it now: a control just made (a list's new row) is laid out on the next
    // frame, and would be scrolled to where it does not stay.
    std::vector<QQuickItem *> line;
    for (QQuickItem *up = item; up; up = up->parentItem())
        line.push_back(up);
    std::for_each(line.rbegin(), line.rend(), [](QQuickItem *up) { up->ensurePolished(); });
    for (QQuickItem *area = areaOf(item); area; area = areaOf(area)) {
        if (!area->property("interactive").toBool())
            continue;
        const QRectF rect = item->mapRectToItem(area, box(item)).adjusted(-margin, -margin, margin, margin);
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
            area->setProperty(position, moved);
        }
    }
}

void KeyboardFocus::followRing(QQuickItem *item)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_ringConnections))
        disconnect(connection);
    m_ringConnections.clear();
    m_ringItem = item;
    if (item) {
        // Wherever the control moves (a scroll, a layout, a pop-up placed), the ring follows.
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                                &QQuickItem::heightChanged, &QQuickItem::visibleChanged, &QQuickItem::opacityChanged})
                m_ringConnections.append(connect(up, signal, this, &KeyboardFocus::updateRing));
            m_ringConnections.append(connect(up, &QQuickItem::parentChanged, this, &KeyboardFocus::updateRing));
        }
        for (const char *name : {"visualFocus", "focusReason"}) {
            const QMetaObject *meta = item->metaObject();
            if (const int index = meta->indexOfProperty(name); index >= 0 && meta->property(index).hasNotifySignal())
                m_ringConnections.append(connect(item, meta->property(index).notifySignal(), this,
                                                 metaObject()->method(metaObject()->indexOfMethod("updateRing()"))));
        }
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
        // Drawn for the keyboard's focus only.
        if (hasProperty(item, "visualFocus"))
            shown = item->property("visualFocus").toBool();
        else if (hasProperty(item, "focusReason"))
            shown = keyboardReason(item->property("focusReason").toInt());
        else
            shown = m_focusByKeyboard;
        // Around what is seen of it.
        QRectF seen = item->mapRectToScene(box(item));
        for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (up->opacity() <= 0)
                seen = QRectF();
            else if (up->clip())
                seen = seen.intersected(up->mapRectToScene(box(up)));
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
