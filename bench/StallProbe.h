#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace benchmodel
{
// The longest stretch in which the event loop ran nothing else: what a click waited at worst.
// A timer asks to run every millisecond; a tick that comes late tells how long the loop was busy.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        // From now: work that runs before the first tick counts too.
        m_longest = 0;
        m_last = 0;
        m_clock.start();
        m_timer.start(1);
    }
    // Milliseconds; the probe keeps running.
    double longestMs() const { return double(m_longest) / 1e6; }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
} // namespace benchmodel
