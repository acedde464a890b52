#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>

// The two rules by which the projection's lists of gates and positions stay what the window can
// show: one entry per key, and a bound on their length.
namespace listbounds
{
// One entry per key: where a key occurs more than once, its last entry stays, at the last one's
// place, as if each entry in turn had replaced the ones before it. Linear in the list's length.
template <typename T, typename KeyOf> void keepLastOfEachKey(QList<T> &list, KeyOf keyOf)
{
    QHash<QString, qsizetype> last;
    last.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        last.insert(keyOf(list.at(i)), i);
    if (last.size() == list.size())
        return;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (last.value(keyOf(list.at(i))) != i)
            continue;
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

// At most `bound` entries: the oldest (first) ones go.
template <typename T> void keepNewest(QList<T> &list, qsizetype bound)
{
    if (list.size() > bound)
        list.remove(0, list.size() - bound);
}

// At most `bound` of the entries that `counted` picks, the newest (last) of them staying; the
// others stay whatever their number, and the order holds.
template <typename T, typename Pick> void keepNewestOf(QList<T> &list, qsizetype bound, Pick counted)
{
    qsizetype excess = std::count_if(list.cbegin(), list.cend(), counted) - bound;
    if (excess > 0)
        list.removeIf([&](const T &entry) { return excess > 0 && counted(entry) && excess-- > 0; });
}

// At most `bound` of the entries that `counted` picks, the oldest (first) of them staying; the
// others stay, and the order holds. Returns the entries taken out, in their order.
template <typename T, typename Pick> QList<T> keepOldestOf(QList<T> &list, qsizetype bound, Pick counted)
{
    QList<T> out;
    qsizetype seen = 0;
    list.removeIf([&](const T &entry) {
        if (!counted(entry) || ++seen <= bound)
            return false;
        out.append(entry);
        return true;
    });
    return out;
}
} // namespace listbounds
