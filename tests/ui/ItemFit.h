#pragma once

// What a user meets in a window, checked on its item tree: what the pixels cannot tell (a button
// half under its card's edge, a text line cut by a clip, a pop-up beyond the window, a scroll bar
// over the last row) shows in the items' geometry.
//
// The rules, for every visible item of the window (opacity above 0, a size; a list's rows that it
// keeps undrawn for reuse are not shown):
// - A control a user presses or types into (a button, a combo box, an editable field) lies inside
//   the window and inside every ancestor that clips, unless a scrolling area between them can bring
//   it into view: then it lies inside that area's content, along an axis the area scrolls, and is
//   no larger than the area.
// - A text is not cut: what it paints (its laid-out lines) lies inside the window and every
//   clipping ancestor, by the same scrolling rule; a text that clips itself paints no more than its
//   own box; and a text with no elide mode loses no lines to its line limit.
// - A one-line label that elides has no room to spare in its row: the rows it lies in, and the
//   columns that hold it, are used up to the control, scrolling area or clip it lies in.
// - No two texts or controls are drawn over one another, where they are seen (a pop-up's over
//   what it covers is its purpose, and not counted).
// - An open pop-up (menu, dialog, tooltip, sheet) lies inside the window.
// - A scroll bar never lies over a text or a control of the content it scrolls, at either end of
//   the scrolling.

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>

class QQuickItem;
class QQuickWindow;

namespace itemfit
{
struct Fault
{
    QString rule;  // which rule is broken
    QString item;  // the item: its type, id, object name, text and the QML file and line it was declared at
    QString file;  // the QML file the item was declared in ("ApprovalCard.qml"), empty when unknown
    QRectF rect;   // what the item occupies, in window coordinates
    QString bound; // what it crosses: the window, an ancestor, a scroll bar
    QRectF boundRect;
};

// One line for a failure message.
std::string describe(const Fault &fault);

// Every fault of what `window` shows now. The scrolling areas are moved to their far ends and back
// to check their scroll bars, and `polish` lays the window out after each move; nothing else
// changes.
QList<Fault> check(QQuickWindow *window, const std::function<void()> &polish);

// Whether `item` is shown: visible with every ancestor, none faded out to nothing.
bool isShown(const QQuickItem *item);
// Whether `item` is a control a user presses or types into: a button, a combo box, an editable
// field, an item with a TapHandler.
bool isPressable(const QQuickItem *item);

// The QML file and line `item` was declared at ("ApprovalCard.qml:41"), or its file alone. The line
// comes from a note the engine is asked to make about the item, at the level of information (no QML
// warning), which carries kProbe: a test that reads the engine's own list of warnings leaves those out.
QString declaredAt(QQuickItem *item);
inline constexpr const char *kProbe = "[item location]";

// The texts shown in `view` (a scrolling list) whose lines its bottom edge cuts through, each as
// where it was declared and its first words; empty when the view ends between two lines.
QStringList cutAtTheBottom(QQuickItem *view);
} // namespace itemfit
