#include "ui/window/KeyboardFocus.h"

#include "ui/shared/FocusRules.h"
#include "ui/window/FocusItems.h"
#include "ui/window/FocusOrder.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <optional>
#include <utility>

namespace
{
// A web page takes Tab for its own elements and hands the focus on past its last.
bool inWebPage(const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickWebEngineView"))
            return true;
    return false;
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
} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent) {}

KeyboardFocus::~KeyboardFocus()
{
    if (m_window)
        QCoreApplication::instance()->removeEventFilter(this);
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
    m_filteredWindow = window;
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
    if (watched != m_filteredWindow)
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
        if (const FocusRulesAttached *attached = FocusRules::of(focus);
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
        !focusitems::isMenu(focusitems::popupItemOf(focus)) && !inWebPage(focus)) {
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

void KeyboardFocus::openMenu(QQuickItem *popupItem)
{
    // Opened by a key, as the desktop's menus are: on its first entry, which the arrows move from.
    QObject *menu = popupItem->parent();
    if (m_byKeyboard && menu->inherits("QQuickMenu") && menu->property("currentIndex").toInt() < 0 &&
        menu->property("count").toInt() > 0)
        menu->setProperty("currentIndex", 0);
}

void KeyboardFocus::showScreen()
{
    if (!m_window || !m_screen || !m_screen->isVisible())
        return;
    // Already in it: on a control, or on the screen itself, lost there, which the recovery finds a
    // successor for where it was lost.
    QQuickItem *focus = m_window->activeFocusItem();
    if (focus && (focusitems::popupItemOf(focus) || focus == m_screen || m_screen->isAncestorOf(focus)) &&
        (focus == m_screen || focusitems::holderOf(m_window, focus, m_placed) != focusitems::Holder::nothing))
        return;
    if (QQuickItem *first = firstControl(m_screen)) {
        m_placed = first;
        first->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}
