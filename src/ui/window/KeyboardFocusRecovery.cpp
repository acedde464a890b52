// The keyboard focus's recovery: where the focus goes when the control that had it goes away, is
// disabled or is hidden, and where a control is placed once it may take the focus again.
#include "ui/window/KeyboardFocus.h"

#include "ui/shared/FocusRules.h"
#include "ui/window/FocusItems.h"
#include "ui/window/FocusOrder.h"

#include <algorithm>

namespace
{
// How many controls either side of the focused one are remembered: its successor is looked for
// among them once it is gone.
constexpr int kNeighbours = 24;
// How many of the rows a list's model names as the next stops are made before the focus is given
// elsewhere: a row the model names holds its control but for a moment's change.
constexpr int kStopRows = 8;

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
    if (const FocusRulesAttached *attached = FocusRules::of(item))
        for (QQuickItem *heir : attached->heirItems())
            heirs.emplace_back(heir);
    return heirs;
}

// The item between `control` and its row `row` that holds the focus while the control is disabled.
QQuickItem *holderIn(QQuickItem *row, QQuickItem *control)
{
    for (QQuickItem *up = control->parentItem(); up; up = up->parentItem()) {
        if (const FocusRulesAttached *attached = FocusRules::of(up); attached && attached->holdsFocus())
            return up;
        if (up == row)
            break;
    }
    return nullptr;
}

bool isDecisive(const QQuickItem *item)
{
    const FocusRulesAttached *attached = FocusRules::of(item);
    return attached && attached->decisive();
}

// The row at or after `row` that the list's model names as the next stop (`FocusRules.stops`), or
// -1 when none is.
int nextStop(QObject *stops, int row, bool decisive)
{
    int next = -1;
    if (!QMetaObject::invokeMethod(stops, "nextStop", Q_RETURN_ARG(int, next), Q_ARG(int, row), Q_ARG(bool, decisive)))
        return -1;
    return next >= row ? next : -1;
}

// Whether some of `item` shows within `list`'s visible part.
bool showsIn(const QQuickItem *list, const QQuickItem *item)
{
    return item->mapRectToItem(list, focusitems::box(item)).intersects(focusitems::box(list));
}
} // namespace

bool KeyboardFocus::inShownArea(const QQuickItem *item) const
{
    if (QQuickItem *popup = focusitems::popupItemOf(const_cast<QQuickItem *>(item)))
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
    place.decisive = isDecisive(item);
    place.area = focusitems::areaOf(item);
    place.list = focusorder::listOf(item);
    place.row = place.list ? focusorder::rowOf(place.list, item) : -1;
    place.popup = focusitems::popupItemOf(item);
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
    const focusitems::Holder holder = focusitems::holderOf(m_window, item, m_placed);
    // The control that had the focus before it went into a pop-up opened it.
    if (QQuickItem *popup = item ? focusitems::popupItemOf(item) : nullptr;
        popup && m_last.item && m_last.popup != popup) {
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
        if (focusitems::isMenu(popup))
            openMenu(popup);
    }
    if (holder == focusitems::Holder::nothing) {
        followRing(nullptr);
        scheduleRecovery();
        return;
    }
    m_parked.clear();
    // A dialog that took the focus itself hands it to its first control.
    if (holder == focusitems::Holder::popup) {
        followRing(nullptr);
        if (!focusitems::isMenu(item))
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
    // Brought into view for the keyboard only. After a pointer's action the control was pressed
    // where it shows, or the focus follows it quietly: nothing moves under the pointer.
    if (m_byKeyboard)
        scrollIntoView(item, focusitems::box(item));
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
        focusitems::holderOf(m_window, m_window->activeFocusItem(), m_placed) != focusitems::Holder::nothing)
        return;
    // Scrolled away by the user, the list let the row go: the list keeps the focus where the user
    // scrolled it rather than being scrolled back to the row (which took the list away from under
    // the wheel).
    if (scrolledAway(m_last)) {
        park(m_last.list);
        return;
    }
    if (const Successor target = successor(m_last); target.focus)
        place(target, m_last);
}

void KeyboardFocus::park(QQuickItem *list)
{
    m_parked = list;
    // A row kept for reuse, hidden or set aside with the focus in it, would keep it.
    if (QQuickItem *held = m_window->activeFocusItem(); held && held != list && list->isAncestorOf(held))
        held->setFocus(false);
    list->forceActiveFocus(Qt::OtherFocusReason);
}

void KeyboardFocus::rowSetAside()
{
    // Set aside, the row is neither hidden nor gone: it would keep the focus unseen, and, taken
    // again for another row, carry it there, its caret scrolling the list to it under the wheel.
    // The focus leaves it now, before the list can take it again, and the item is no longer known
    // as the control that had it (it may show another row by the time the recovery looks); the
    // recovery then finds where the focus goes, as for a row that went.
    QQuickItem *item = m_ringItem;
    QQuickItem *list = item && item->hasActiveFocus() ? focusorder::listOf(item) : nullptr;
    if (!list)
        return;
    if (m_last.item == item)
        m_last.item.clear();
    park(list);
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

KeyboardFocus::Successor KeyboardFocus::inRow(QQuickItem *list, QQuickItem *row, const Place &from) const
{
    std::vector<QQuickItem *> controls = focusorder::controlsUnder(row, true);
    // The control of the same name (Approve after Approve) before the row's first.
    std::stable_partition(controls.begin(), controls.end(), [&from](const QQuickItem *c) {
        return !from.name.isEmpty() && c->objectName() == from.name;
    });
    for (QQuickItem *control : controls) {
        // After a pointer's action, only what shows: the list is not scrolled to anything.
        if (!m_byKeyboard && !showsIn(list, control))
            continue;
        if (mayPlace(control))
            return {control};
        // Disabled for a moment (while a decision is in flight): its holder stands in for it.
        if (QQuickItem *holder = holderIn(row, control);
            !control->isEnabled() && holder && canTake(holder) && (m_byKeyboard || !isDecisive(control)))
            return {holder, control};
    }
    return {};
}

KeyboardFocus::Successor KeyboardFocus::nextInList(const Place &from, bool rowStays) const
{
    QQuickItem *list = from.list;
    const int start = rowStays ? from.row + 1 : from.row;
    // After a pointer's action, among the rows on screen only: none is built and the list does not
    // move, so that the rows stay under the pointer (a walk that built the rows below to find a
    // control scrolled the list away from them, and cost the whole list on every click).
    if (!m_byKeyboard) {
        const auto [first, last] = focusorder::rowsInView(list);
        for (int index = std::max(start, first); first >= 0 && index <= last; ++index)
            if (QQuickItem *row = focusorder::rowAt(list, index, false))
                if (const Successor next = inRow(list, row, from); next.focus)
                    return next;
        return {};
    }
    // From the keyboard, to the row that the list's model names (the next gate that waits), which
    // is made and brought into view: the same cost however many rows the list has.
    if (const FocusRulesAttached *rules = FocusRules::of(list); rules && rules->stops()) {
        int index = start;
        for (int tries = 0; tries < kStopRows && (index = nextStop(rules->stops(), index, from.decisive)) >= 0;
             ++tries, ++index)
            if (QQuickItem *row = focusorder::rowAt(list, index, true))
                if (const Successor next = inRow(list, row, from); next.focus)
                    return next;
        return {};
    }
    const qreal x = list->property("contentX").toReal();
    const qreal y = list->property("contentY").toReal();
    const int count = focusorder::rowCount(list);
    for (int index = start; index < count; ++index)
        if (QQuickItem *row = focusorder::rowAt(list, index, true))
            if (const Successor next = inRow(list, row, from); next.focus)
                return next;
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
