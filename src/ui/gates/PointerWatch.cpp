#include "ui/gates/PointerWatch.h"

#include <cmath>

bool PointerWatch::Under::sameAs(const Under &other) const
{
    return at == other.at && key == other.key && std::abs(top - other.top) < 0.5 &&
           std::abs(height - other.height) < 0.5;
}

void PointerWatch::rebase(const Under &under, qreal still)
{
    m_under = under;
    if (m_arrival && (under.at - m_arrival->pointer).manhattanLength() >= still)
        m_arrival.reset();
}

void PointerWatch::sample(const Under &under, qint64 atMs)
{
    if (under.sameAs(m_under))
        return;
    m_under = under;
    // A row that moved or grew under the pointer counts as one that came there: what of it lies
    // under the pointer is not what was there.
    if (!under.key.isEmpty())
        m_arrival = Arrival{under.key, atMs, under.at};
}

bool PointerWatch::refusesPress(const QString &key, qint64 atMs, int intervalMs)
{
    if (key.isEmpty() || !m_arrival || m_arrival->key != key || atMs - m_arrival->atMs >= intervalMs)
        return false;
    m_arrival->atMs = atMs;
    return true;
}

bool ScrollFrames::scrolled(const Frame &frame)
{
    const std::pair<qreal, qreal> position{frame.contentY, frame.originY};
    const bool moved = m_position && *m_position != position;
    m_position = position;
    if (frame.turned || frame.moving)
        m_scrolling = true;
    else if (!moved || frame.rowsChanged)
        m_scrolling = false;
    return m_scrolling;
}
