#include "ui/window/KeyboardFocus.h"

#include "ui/window/FocusOrder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQmlEngine>

#include <algorithm>
#include <optional>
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
    const QObject *popup = popupItem ? popupItem->parent() : nullptr;
    return popup && (popup->inherits("QQuickMenu") || (popup->parent() && popup->parent()->inherits("QQuickComboBox")));
}

// A web page takes Tab for its own elements and hands the focus on past its last.
bool inWebPage(const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickWebEngineView"))
            return true;
    return false;
}

// The item a scrolling area moves to scroll: its position changes with every scroll.
bool isScrolledContent(const QQuickItem *item)
{
    const QQuickItem *area = item->parentItem();
    return area && area->inherits("QQuickFlickable") && area->property("contentItem").value<QQuickItem *>() == item;
}

QQuickItem *areaOf(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

const KeyboardFocusAttached *attachedTo(const QQuickItem *item)
{
    return item ? qobject_cast<KeyboardFocusAttached *>(qmlAttachedPropertiesObject<KeyboardFocus>(item, false))
                : nullptr;
}

bool isDecisive(const QQuickItem *item)
{
    const KeyboardFocusAttached *attached = attachedTo(item);
    return attached && attached->decisive();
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

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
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
    // What this object put the focus on may hand it on inside itself (a loaded page, a focus scope).
    if (item->activeFocusOnTab() || item == placed || (placed && placed->isAncestorOf(item)) ||
        item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
        return Holder::control;
    return Holder::nothing;
}

// The controls Tab (or Shift+Tab) reaches from `from` among those made, nearest first.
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

std::vector<QPointer<QQuickItem>> heirsOf(const QQuickItem *item)
{
    std::vector<QPointer<QQuickItem>> heirs;
    if (const KeyboardFocusAttached *attached = attachedTo(item))
        for (QQuickItem *heir : attached->heirItems())
            heirs.emplace_back(heir);
    return heirs;
}

// The item between `control` and its row `row` that holds the focus while the control is disabled.
QQuickItem *holderIn(QQuickItem *row, QQuickItem *control)
{
    for (QQuickItem *up = control->parentItem(); up; up = up->parentItem()) {
        if (const KeyboardFocusAttached *attached = attachedTo(up); attached && attached->holdsFocus())
            return up;
        if (up == row)
            break;
    }
    return nullptr;
}
} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent) {}

KeyboardFocus::~KeyboardFocus()
{
    if (m_window)
        QCoreApplication::instance()->removeEventFilter(this);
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
        QCoreApplication::instance()->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        // Before the window's own filters: an open modal pop-up's overlay filters the window's
        // pointer presses and takes them, and a press must end the keyboard's use all the same.
        QCoreApplication::instance()->installEventFilter(this);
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
        setKeyboardInUse(false);
        break;
    case QEvent::ShortcutOverride:
        return handleShortcutOverride(static_cast<QKeyEvent *>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(static_cast<QKeyEvent *>(event));
    default:
        break;
    }
    return false;
}

void KeyboardFocus::setKeyboardInUse(bool inUse)
{
    if (inUse == m_byKeyboard)
        return;
    m_byKeyboard = inUse;
    updateRing();
}

bool KeyboardFocus::handleShortcutOverride(QKeyEvent *key)
{
    // A text with the focus claims every key combination before the window's shortcuts see it,
    // those it does nothing with included (a read-only text, Ctrl+Q). It is asked here with the
    // claim withdrawn first, so that it keeps only what it acts on: copying, moving its caret,
    // and, editable, typing.
    QQuickItem *focus = m_window->activeFocusItem();
    if (!focus || !focus->inherits("QQuickTextEdit"))
        return false;
    key->ignore();
    QCoreApplication::sendEvent(focus, key);
    return true;
}

bool KeyboardFocus::handleKey(QKeyEvent *key)
{
    const bool press = key->type() == QEvent::KeyPress;
    if (press && !isModifierKey(key->key()))
        setKeyboardInUse(true);
    QQuickItem *focus = m_window->activeFocusItem();
    if (isPressKey(key) && focus) {
        // A field's default button, while it can be pressed.
        if (const KeyboardFocusAttached *attached = attachedTo(focus);
            attached && attached->submits() && focus->inherits("QQuickTextInput")) {
            QQuickItem *button = attached->submits();
            if (press && !key->isAutoRepeat() && button->isVisible() && button->isEnabled())
                QMetaObject::invokeMethod(button, "clicked");
            return true;
        }
    }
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
    if (press && pageThroughRows(focus, key))
        return true;
    // Tab in the order on screen; a menu and a web page move among their own entries.
    if (press && focus && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        !isMenu(popupItemOf(focus)) && !inWebPage(focus)) {
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // From a list scrolled away from the focused row: on from that row, as from its control.
        QQuickItem *from = focus;
        if (focus == m_parked)
            if (QQuickItem *back = backFromAway())
                from = back;
        if (QQuickItem *next = focusorder::next(from, forward); next && next != focus)
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool KeyboardFocus::pageThroughRows(QQuickItem *focus, const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    std::optional<focusorder::Page> page;
    if (modifiers == Qt::NoModifier && key->key() == Qt::Key_PageDown)
        page = focusorder::Page::down;
    else if (modifiers == Qt::NoModifier && key->key() == Qt::Key_PageUp)
        page = focusorder::Page::up;
    else if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_Home)
        page = focusorder::Page::first;
    else if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_End)
        page = focusorder::Page::last;
    QQuickItem *row = page ? focusorder::textRowFor(focus, *page) : nullptr;
    if (!row)
        return false;
    if (row != focus)
        row->forceActiveFocus(Qt::TabFocusReason);
    // The caret where the move ends: the last row's end, else the row's start.
    const QVariant length = row->property("length");
    row->setProperty("cursorPosition", *page == focusorder::Page::last ? length.toInt() : 0);
    return true;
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

bool KeyboardFocus::mayPlace(const QQuickItem *item) const
{
    return canTake(item) && (m_byKeyboard || !isDecisive(item));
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
    place.name = item->objectName();
    place.area = areaOf(item);
    place.list = focusorder::listOf(item);
    place.row = place.list ? focusorder::rowOf(place.list, item) : -1;
    place.popup = popupItemOf(item);
    place.inPopup = place.popup != nullptr;
    for (const Opener &entry : m_openers)
        if (place.popup && entry.popup == place.popup)
            place.opener = entry.opener;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        place.ancestors.emplace_back(up);
    place.forward = chainFrom(item, true);
    place.backward = chainFrom(item, false);
    place.ownHeirs = heirsOf(item);
    for (QQuickItem *up = item->parentItem(); up && place.heirs.empty(); up = up->parentItem())
        place.heirs = heirsOf(up);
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
        if (isMenu(popup))
            openMenu(popup);
    }
    if (holder == Holder::nothing) {
        followRing(nullptr);
        scheduleRecovery();
        return;
    }
    m_parked.clear();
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
    m_last = placeOf(item);
    m_keepInView = true;
    scrollIntoView(item, box(item));
    followRing(item);
}

void KeyboardFocus::openMenu(QQuickItem *popupItem)
{
    // Opened by a key, as the desktop's menus are: on its first entry, which the arrows move from.
    QObject *menu = popupItem->parent();
    if (m_byKeyboard && menu->inherits("QQuickMenu") && menu->property("currentIndex").toInt() < 0 &&
        menu->property("count").toInt() > 0)
        menu->setProperty("currentIndex", 0);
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
    // Scrolled away by the user, the list let the row go: the list keeps the focus where the user
    // scrolled it rather than being scrolled back to the row (which took the list away from under
    // the wheel).
    if (scrolledAway(m_last)) {
        m_parked = m_last.list;
        // A row kept for reuse hides with the focus in it, and would keep it.
        if (QQuickItem *held = m_window->activeFocusItem(); held && held != m_parked && m_parked->isAncestorOf(held))
            held->setFocus(false);
        m_parked->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (const Successor target = successor(m_last); target.focus)
        place(target, m_last);
}

bool KeyboardFocus::scrolledAway(const Place &lost) const
{
    if (!lost.list || lost.row < 0 || lost.row >= focusorder::rowCount(lost.list))
        return false;
    // Still there, only disabled or moved: not gone.
    if (lost.item && lost.item->window() == m_window && lost.item->isVisible())
        return false;
    // A row that left its list while on screen (a gate decided) has the next row in its place, in view.
    const auto [first, last] = focusorder::rowsInView(lost.list);
    return first >= 0 && (lost.row < first || lost.row > last);
}

QQuickItem *KeyboardFocus::backFromAway() const
{
    QQuickItem *row = focusorder::rowAt(m_parked, m_last.row, true);
    const std::vector<QQuickItem *> controls = focusorder::controlsUnder(row);
    const auto same = std::find_if(controls.cbegin(), controls.cend(), [this](const QQuickItem *control) {
        return !m_last.name.isEmpty() && control->objectName() == m_last.name;
    });
    if (same != controls.cend())
        return *same;
    return controls.empty() ? nullptr : controls.front();
}

KeyboardFocus::Successor KeyboardFocus::successor(const Place &lost) const
{
    // A control that still can take it had it taken by a container (a list moving its current row).
    if (mayPlace(lost.item) && (lost.item->activeFocusOnTab() || lost.item == m_placed))
        return {lost.item};
    // Where it is now, unless it has left the window (a list's row on its way out): then where it was.
    const bool stays = lost.item && lost.item->window() == m_window;
    Place from = stays ? placeOf(lost.item) : lost;
    // A pop-up that closed gives the focus back to the control that opened it, or to what that
    // control would give it to.
    if (from.inPopup && (!from.popup || !from.popup->isVisible())) {
        QQuickItem *opener = lost.opener ? lost.opener.data() : from.opener.data();
        if (mayPlace(opener))
            return {opener};
        if (!opener)
            return {m_screen ? firstControl(m_screen) : nullptr};
        from = placeOf(opener);
    }
    // A screen that gave way: the shown one's first control.
    if (from.item && from.item->window() == m_window && !from.inPopup && m_screen && !inShownArea(from.item)) {
        return {firstControl(m_screen)};
    }
    for (const QPointer<QQuickItem> &heir : from.ownHeirs)
        if (mayPlace(heir))
            return {heir};
    // The next control below it in its list: the next gate. A row that stays after its control went
    // (a gate decided) is passed over, one that went is taken by the row after it.
    if (from.list && from.row >= 0)
        if (const Successor next = nextInList(from, stays); next.focus)
            return next;
    // The next control of its scrolling area, before Tab would leave the area.
    if (from.area && !from.list) {
        for (const QPointer<QQuickItem> &next : from.forward) {
            if (!next)
                continue;
            if (!from.area->isAncestorOf(next))
                break;
            if (mayPlace(next))
                return {next};
        }
    }
    for (const QPointer<QQuickItem> &heir : from.heirs)
        if (mayPlace(heir))
            return {heir};
    if (QQuickItem *near = nearest(from))
        return {near};
    return {m_screen ? firstControl(m_screen) : nullptr};
}

KeyboardFocus::Successor KeyboardFocus::nextInList(const Place &from, bool rowStays) const
{
    QQuickItem *list = from.list;
    const qreal x = list->property("contentX").toReal();
    const qreal y = list->property("contentY").toReal();
    const int count = focusorder::rowCount(list);
    for (int index = rowStays ? from.row + 1 : from.row; index < count; ++index) {
        QQuickItem *row = focusorder::rowAt(list, index, true);
        if (!row)
            continue;
        std::vector<QQuickItem *> controls = focusorder::controlsUnder(row, true);
        // The control of the same name (Approve after Approve) before the row's first.
        std::stable_partition(controls.begin(), controls.end(), [&from](const QQuickItem *c) {
            return !from.name.isEmpty() && c->objectName() == from.name;
        });
        for (QQuickItem *control : controls) {
            if (mayPlace(control))
                return {control};
            // Disabled for a moment (while a decision is in flight): its holder stands in for it.
            if (QQuickItem *holder = holderIn(row, control);
                !control->isEnabled() && holder && canTake(holder) && (m_byKeyboard || !isDecisive(control)))
                return {holder, control};
        }
    }
    list->setProperty("contentX", x);
    list->setProperty("contentY", y);
    return {};
}

// Of the controls around `from`, the one that shares the nearest ancestor with it: a control of
// the same row before one of the same section, and one after it before one before it.
QQuickItem *KeyboardFocus::nearest(const Place &from) const
{
    QQuickItem *best = nullptr;
    size_t bestDistance = from.ancestors.size();
    for (const auto *side : {&from.forward, &from.backward}) {
        for (const QPointer<QQuickItem> &candidate : *side) {
            if (!mayPlace(candidate))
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

void KeyboardFocus::place(const Successor &target, const Place &lost)
{
    disconnect(m_waitingConnection);
    m_waiting.clear();
    // A control disabled for a moment (while a control it sent is in flight) takes the focus back
    // once it is enabled, unless the focus has moved on meanwhile; a holder stands in for one.
    QQuickItem *anchor = target.waitFor ? target.waitFor : lost.item.data();
    if (!target.waitFor && lost.inPopup && lost.popup && !lost.popup->isVisible())
        anchor = lost.opener;
    if (anchor && anchor->isVisible() && !anchor->isEnabled()) {
        m_waiting = anchor;
        m_waitingConnection = connect(anchor, &QQuickItem::enabledChanged, this, &KeyboardFocus::returnToWaiting);
    }
    m_placed = target.focus;
    target.focus->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardFocus::returnToWaiting()
{
    if (!m_waiting || !m_waiting->isEnabled())
        return;
    QQuickItem *waiting = m_waiting;
    disconnect(m_waitingConnection);
    m_waiting.clear();
    if (m_window && m_window->activeFocusItem() == m_placed && mayPlace(waiting)) {
        m_placed = waiting;
        waiting->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}

void KeyboardFocus::showScreen()
{
    if (!m_window || !m_screen || !m_screen->isVisible())
        return;
    // Already in it: on a control, or on the screen itself, lost there, which the recovery finds a
    // successor for where it was lost.
    QQuickItem *focus = m_window->activeFocusItem();
    if (focus && (popupItemOf(focus) || focus == m_screen || m_screen->isAncestorOf(focus)) &&
        (focus == m_screen || holderOf(m_window, focus, m_placed) != Holder::nothing))
        return;
    if (QQuickItem *first = firstControl(m_screen)) {
        m_placed = first;
        first->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}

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
    for (QQuickItem *area = areaOf(item); area; area = areaOf(area)) {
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
    // A text read by moving its caret (a diff, a reason) scrolls with the caret, line by line.
    QQuickItem *item = m_ringItem;
    if (item && item->hasActiveFocus())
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
    scrollIntoView(item, item->inherits("QQuickTextEdit") ? item->property("cursorRectangle").toRectF() : box(item));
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
            const auto moved = isScrolledContent(up) ? &KeyboardFocus::areaScrolled : &KeyboardFocus::layoutMoved;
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
