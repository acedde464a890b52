#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace benchmodel
{
// The longest stretch in which the event loop ran nothing else: what a click waited at worst.
// A timer asks to run every millisecond; a tick that comes late tells how long the loop was busy.
// Also kept: the most processor time the thread spent between two ticks, which on a busy machine
// tells the loop's own work from the waits for a core.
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
            const qint64 spent = threadNanoseconds();
            m_longestSpent = std::max(m_longestSpent, spent - m_lastSpent);
            m_lastSpent = spent;
        });
    }
    // From now, or from `waited` ago (a moment on another thread the probe could only start after):
    // work that runs before the first tick counts too.
    void start(std::chrono::nanoseconds waited = {})
    {
        m_longest = 0;
        m_last = -waited.count();
        m_longestSpent = 0;
        m_lastSpent = threadNanoseconds();
        m_clock.start();
        m_timer.start(1);
    }
    // Milliseconds; the probe keeps running.
    double longestMs() const { return double(m_longest) / 1e6; }
    // The most processor time between two ticks, milliseconds.
    double longestSpentMs() const { return double(m_longestSpent) / 1e6; }
    void stop() { m_timer.stop(); }

private:
    static qint64 threadNanoseconds()
    {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return qint64(spent.tv_sec) * 1000000000 + spent.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastSpent = 0;
    qint64 m_longestSpent = 0;
};
} // namespace benchmodel
