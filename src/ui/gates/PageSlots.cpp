/*
 * Tracks which keys hold a live page (`m_holders`, used longest ago first, never more than
 * `m_limit`) and which rows are on screen (`m_onScreen`, in arrival order). `show`, `open`,
 * `release` and `setLimit` edit these lists; `grant` then gives free places, or places held by
 * rows off screen, to rows on screen. `setHolders` signals only when the list really changes.
 */
#include "ui/gates/PageSlots.h"

void PageSlots::setLimit(int limit)
{
    // A negative limit is treated as 0. For example, lowering the limit to 2 with holders [a, b,
    // c] leaves [b, c].
    limit = std::max(limit, 0);
    if (limit == m_limit)
        return;
    m_limit = limit;
    QStringList holders = m_holders;
    if (holders.size() > m_limit)
        holders.remove(0, holders.size() - m_limit);
    setHolders(std::move(holders));
    grant();
    Q_EMIT limitChanged();
}

void PageSlots::show(const QString &key, bool onScreen)
{
    if (!onScreen) {
        m_onScreen.removeAll(key);
        grant();
        return;
    }
    if (!m_onScreen.contains(key))
        m_onScreen.append(key);
    // A row already holding a page moves to the end as used most recently; its place is unchanged,
    // so no grant is needed.
    if (m_holders.contains(key)) {
        QStringList holders = m_holders;
        holders.removeAll(key);
        holders.append(key);
        setHolders(std::move(holders));
        return;
    }
    grant();
}

void PageSlots::open(const QString &key)
{
    QStringList holders = m_holders;
    holders.removeAll(key);
    // At the limit, the oldest holder is evicted even if its row is on screen; with a limit of 0
    // nothing is held.
    if (m_limit > 0 && holders.size() >= m_limit)
        holders.removeFirst();
    if (m_limit > 0)
        holders.append(key);
    setHolders(std::move(holders));
}

void PageSlots::release(const QString &key)
{
    m_onScreen.removeAll(key);
    QStringList holders = m_holders;
    holders.removeAll(key);
    setHolders(std::move(holders));
    grant();
}

void PageSlots::grant()
{
    QStringList holders = m_holders;
    for (const QString &key : std::as_const(m_onScreen)) {
        if (holders.contains(key))
            continue;
        // When full, the oldest holder whose row is off screen gives up its place; if every holder
        // is on screen, this row and all later ones wait.
        if (holders.size() >= m_limit) {
            const auto away = std::find_if(holders.begin(), holders.end(),
                                           [&](const QString &holder) { return !m_onScreen.contains(holder); });
            if (away == holders.end())
                break;
            holders.erase(away);
        }
        holders.append(key);
    }
    setHolders(std::move(holders));
}

void PageSlots::setHolders(QStringList holders)
{
    if (holders == m_holders)
        return;
    m_holders = std::move(holders);
    Q_EMIT holdersChanged();
}
