#pragma once

#include <QHash>
#include <QList>
#include <QString>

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
} // namespace listbounds
