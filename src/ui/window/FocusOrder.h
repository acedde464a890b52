#pragma once

#include <QQuickItem>

#include <utility>
#include <vector>

// The order in which Tab visits the window's controls: Qt Quick's chain (the item tree's order),
// except within a list. A list's rows are items in the order the list made them, not in its order,
// and a row the list has not made is in no chain at all; here a list's rows are visited by their
// index, and a row not made yet is made (the list scrolled to it) when Tab reaches it.
namespace focusorder
{
// A control Tab stops at now: shown, enabled and taking the focus on Tab.
bool isTabStop(const QQuickItem *item);

// The nearest list (a ListView) around `item`, not beyond a pop-up; null when there is none.
QQuickItem *listOf(const QQuickItem *item);

// The index of the row of `list` that holds `item`: -1 when it lies in the list's header or in no
// row, the list's count when it lies in its footer.
int rowOf(QQuickItem *list, const QQuickItem *item);

// The item of `list`'s content that `item` lies in: a row, the header or the footer; null when it
// lies in none.
QQuickItem *entryOf(const QQuickItem *list, const QQuickItem *item);

// The number of rows of `list`.
int rowCount(const QQuickItem *list);

// The row of `list` at `index`; when the list has not made it and `make` is set, the list is
// scrolled so that it holds the row, which it makes then. Null when there is no such row.
QQuickItem *rowAt(QQuickItem *list, int index, bool make);

// The controls under `under`, in the order Tab visits them, with those disabled for now (shown,
// but not enabled) when `withDisabled` is set.
std::vector<QQuickItem *> controlsUnder(QQuickItem *under, bool withDisabled = false);

// The control Tab (or, backwards, Shift+Tab) gives the focus to from `from`; `from` itself when
// there is no other.
QQuickItem *next(QQuickItem *from, bool forward);

// The first and the last row of `list` that show now, any part of them; -1 for both while none does.
std::pair<int, int> rowsInView(QQuickItem *list);

// Where a key moves through a text shown as the rows of a list (each row a text of its own, as a
// long text's full view has them): a page down or up, or to its first or last row.
enum class Page { down, up, first, last };

// The row `page` leads to from the row `from`, made when the list has not made it; null when `from`
// is not such a row.
QQuickItem *textRowFor(QQuickItem *from, Page page);
} // namespace focusorder
