#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

// What the window's keyboard handling reads of an item and of where it lies: its pop-up, its
// scrolling area, whether the focus rests on a control.
namespace focusitems
{
// The item's own rectangle, in its coordinates.
QRectF box(const QQuickItem *item);

// The pop-up item `item` lies in; null outside pop-ups.
QQuickItem *popupItemOf(QQuickItem *item);

// A menu (or a combo box's list) moves the focus among its own entries.
bool isMenu(const QQuickItem *popupItem);

// The nearest scrolling area (a Flickable) around `item`; null when there is none.
QQuickItem *areaOf(QQuickItem *item);

// Whether `item` is what a scrolling area moves to scroll: its position changes with every scroll.
bool isScrolledContent(const QQuickItem *item);

// Where the focus rests: on nothing a user acts on (the window's content, a container that took it
// back from a control that went, a pop-up that closed), on an open pop-up itself, or on a control.
enum class Holder { nothing, popup, control };

// A control is a Tab stop, a text (read-only text takes the focus when clicked into to select it),
// or what this object put the focus on; a list's row that the list gave the focus to as its current
// item, or the list itself, is none.
Holder holderOf(const QQuickWindow *window, QQuickItem *item, const QQuickItem *placed);
} // namespace focusitems
