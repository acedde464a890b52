#include "ui/window/FocusOrder.h"

#include <QMetaMethod>
#include <QPointF>

#include <algorithm>

namespace
{
// How far along Qt Quick's chain a walk out of a list goes before it gives up: a list's made rows
// are few (those on screen and a little around them).
constexpr int kChainWalk = 4000;

QQuickItem *contentOf(const QQuickItem *list)
{
    return list->property("contentItem").value<QQuickItem *>();
}

// Scrolls `list` so that it holds its row `index` whole where it can, which makes the row.
void bringRow(QQuickItem *list, int index)
{
    const QMetaObject *meta = list->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != "positionViewAtIndex" || method.parameterCount() != 2)
            continue;
        // The list's own enumeration, by its value: "Contain".
        int contain = 4;
        method.invoke(list, Qt::DirectConnection, Q_ARG(int, index),
                      QGenericArgument(method.parameterMetaType(1).name(), &contain));
        return;
    }
}

// The first (or, backwards, the last) control of the rows of `list` from `start` on, the rows made
// as they are reached. A list left where it was when none of them holds a control.
QQuickItem *edgeOfRows(QQuickItem *list, int start, bool forward)
{
    const qreal x = list->property("contentX").toReal();
    const qreal y = list->property("contentY").toReal();
    const int count = focusorder::rowCount(list);
    for (int index = start; forward ? index < count : index >= 0; index += forward ? 1 : -1) {
        QQuickItem *row = focusorder::rowAt(list, index, true);
        if (!row)
            continue;
        const std::vector<QQuickItem *> controls = focusorder::controlsUnder(row);
        if (!controls.empty())
            return forward ? controls.front() : controls.back();
    }
    list->setProperty("contentX", x);
    list->setProperty("contentY", y);
    return nullptr;
}

// Past every control of `list`: the first control along Qt Quick's chain from `from` that lies
// outside it; `fallback` when the chain comes back round.
QQuickItem *outOf(const QQuickItem *list, QQuickItem *from, bool forward, QQuickItem *fallback)
{
    QQuickItem *at = from;
    for (int step = 0; step < kChainWalk; ++step) {
        at = at->nextItemInFocusChain(forward);
        if (!at || at == from)
            return fallback;
        if (!list->isAncestorOf(at))
            return at;
    }
    return fallback;
}

void collect(QQuickItem *item, bool withDisabled, std::vector<QQuickItem *> &out)
{
    if (!item->isVisible() || (!withDisabled && !item->isEnabled()))
        return;
    if (item->activeFocusOnTab())
        out.push_back(item);
    for (QQuickItem *child : item->childItems())
        collect(child, withDisabled, out);
}
} // namespace

namespace focusorder
{
QQuickItem *entryOf(const QQuickItem *list, const QQuickItem *item)
{
    const QQuickItem *content = contentOf(list);
    if (!content)
        return nullptr;
    for (auto *up = const_cast<QQuickItem *>(item); up; up = up->parentItem())
        if (up->parentItem() == content)
            return up;
    return nullptr;
}

bool isTabStop(const QQuickItem *item)
{
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

QQuickItem *listOf(const QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up->inherits("QQuickPopupItem"))
            return nullptr;
        if (up->inherits("QQuickListView"))
            return up;
    }
    return nullptr;
}

int rowCount(const QQuickItem *list)
{
    return list->property("count").toInt();
}

int rowOf(QQuickItem *list, const QQuickItem *item)
{
    QQuickItem *entry = list && item ? entryOf(list, item) : nullptr;
    if (!entry)
        return -1;
    if (entry == list->property("headerItem").value<QQuickItem *>())
        return -1;
    if (entry == list->property("footerItem").value<QQuickItem *>())
        return rowCount(list);
    const QPointF centre = entry->position() + QPointF(entry->width() / 2, entry->height() / 2);
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, centre.x()),
                              Q_ARG(qreal, centre.y()));
    return row;
}

QQuickItem *rowAt(QQuickItem *list, int index, bool make)
{
    if (!list || index < 0 || index >= rowCount(list))
        return nullptr;
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    if (row || !make)
        return row;
    bringRow(list, index);
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

std::vector<QQuickItem *> controlsUnder(QQuickItem *under, bool withDisabled)
{
    std::vector<QQuickItem *> controls;
    if (under)
        collect(under, withDisabled, controls);
    return controls;
}

QQuickItem *next(QQuickItem *from, bool forward)
{
    // A list that takes the focus itself (a chooser's entries, which the arrows move through) is
    // one stop, whichever of its rows has the focus: on along the chain from the list, past its rows.
    for (QQuickItem *up = from; up; up = up->parentItem()) {
        if (up->inherits("QQuickPopupItem"))
            break;
        if (up->inherits("QQuickListView") && up->activeFocusOnTab() && up != from) {
            QQuickItem *at = up;
            for (int step = 0; step < kChainWalk; ++step) {
                at = at->nextItemInFocusChain(forward);
                if (!at || at == up)
                    return from;
                if (!up->isAncestorOf(at))
                    return at;
            }
            return from;
        }
    }
    QQuickItem *natural = from->nextItemInFocusChain(forward);
    if (!natural)
        natural = from;
    if (QQuickItem *list = listOf(from)) {
        // The next control of its own row, then of the rows after it, then the first one past the list.
        const std::vector<QQuickItem *> own = controlsUnder(entryOf(list, from));
        const auto at = std::find(own.cbegin(), own.cend(), from);
        // A control Tab does not stop at (a text clicked into): on along its row's tree.
        if (at == own.cend() && entryOf(list, from) && entryOf(list, from)->isAncestorOf(natural))
            return natural;
        if (at != own.cend()) {
            const auto step = forward ? std::next(at) : at;
            if (forward ? step != own.cend() : step != own.cbegin())
                return forward ? *step : *std::prev(step);
        }
        const int row = rowOf(list, from);
        if (QQuickItem *found = edgeOfRows(list, forward ? row + 1 : row - 1, forward))
            return found;
        return outOf(list, from, forward, natural);
    }
    // Into a list: its first row's control, or its last row's backwards, wherever the list stands.
    if (QQuickItem *list = listOf(natural); list && !list->isAncestorOf(from)) {
        if (QQuickItem *found = edgeOfRows(list, forward ? 0 : rowCount(list) - 1, forward))
            return found;
        return outOf(list, natural, forward, natural);
    }
    return natural;
}

std::pair<int, int> rowsInView(QQuickItem *list)
{
    const qreal x = list->property("contentX").toReal() + list->width() / 2;
    const qreal top = list->property("contentY").toReal();
    const auto rowAtY = [&](qreal y) {
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, x), Q_ARG(qreal, y));
        return row;
    };
    // From either edge inwards, past a header, a footer or the space between rows.
    int first = -1;
    int last = -1;
    for (qreal step = 0; step < list->height() && (first < 0 || last < 0); step += 4) {
        if (first < 0)
            first = rowAtY(top + step);
        if (last < 0)
            last = rowAtY(top + list->height() - 1 - step);
    }
    if (first < 0 || last < 0)
        return {-1, -1};
    return {first, last};
}

QQuickItem *textRowFor(QQuickItem *from, Page page)
{
    QQuickItem *list = from && from->inherits("QQuickTextEdit") ? listOf(from) : nullptr;
    const int row = list ? rowOf(list, from) : -1;
    if (row < 0 || rowAt(list, row, false) != from)
        return nullptr;
    const int count = rowCount(list);
    const auto [first, last] = rowsInView(list);
    // A page on: the row that ends the rows in view becomes the first, at least one row on.
    const int shown = first >= 0 ? last - first : 1;
    int to = row;
    switch (page) {
    case Page::down:
        to = std::min(count - 1, row + std::max(1, shown));
        break;
    case Page::up:
        to = std::max(0, row - std::max(1, shown));
        break;
    case Page::first:
        to = 0;
        break;
    case Page::last:
        to = count - 1;
        break;
    }
    return rowAt(list, to, true);
}
} // namespace focusorder
