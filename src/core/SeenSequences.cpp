/*
 * Records seen sequence numbers per stream as maps from a run's first number to its last; insert
 * merges a new number into the runs beside it, keeps m_runs as the total over all streams, and
 * calls forgetOne once that total passes kMaxRuns. insert moves the stream's name to the back of
 * the recency list, so forgetOne takes streams from its front.
 */
#include "core/SeenSequences.h"

#include <iterator>
#include <limits>

namespace
{
// The run that holds `seq`, or end.
std::map<qint64, qint64>::const_iterator runOf(const std::map<qint64, qint64> &runs, qint64 seq)
{
    // Only the run starting at or before seq can hold it. With runs {1→5, 9→9} and seq 4,
    // upper_bound gives 9→9, the run before is 1→5, and 5 >= 4 finds it.
    auto after = runs.upper_bound(seq);
    if (after == runs.begin())
        return runs.end();
    const auto run = std::prev(after);
    return run->second >= seq ? run : runs.end();
}
} // namespace

bool SeenSequences::contains(const std::string &stream, qint64 seq) const
{
    const auto it = m_streams.find(stream);
    return it != m_streams.end() && runOf(it->second.runs, seq) != it->second.runs.end();
}

bool SeenSequences::insert(const std::string &stream, qint64 seq)
{
    auto found = m_streams.find(stream);
    if (found == m_streams.end()) {
        m_recency.push_back(stream);
        found = m_streams.emplace(stream, Stream{{}, std::prev(m_recency.end())}).first;
    } else {
        // splice moves the list node itself, so the iterator stored in the stream stays valid.
        m_recency.splice(m_recency.end(), m_recency, found->second.recency);
    }
    std::map<qint64, qint64> &runs = found->second.runs;
    if (runOf(runs, seq) != runs.end())
        return false;

    const auto next = runs.upper_bound(seq);
    // The bounds checks keep seq + 1 and seq - 1 from overflowing at the ends of qint64.
    const bool joinsNext = next != runs.end() && seq < std::numeric_limits<qint64>::max() && next->first == seq + 1;
    const auto previous = next == runs.begin() ? runs.end() : std::prev(next);
    const bool joinsPrevious =
        previous != runs.end() && seq > std::numeric_limits<qint64>::min() && previous->second == seq - 1;
    // For runs {1→3, 5→7} and seq 4 both sides join into 1→7, one run fewer.
    if (joinsPrevious && joinsNext) {
        previous->second = next->second;
        runs.erase(next);
        --m_runs;
    } else if (joinsPrevious) {
        previous->second = seq;
    } else if (joinsNext) {
        // A map key cannot change, so the next run is put back under seq as its first number.
        const qint64 last = next->second;
        runs.erase(next);
        runs.emplace(seq, last);
    } else {
        runs.emplace(seq, seq);
        // The stream just inserted sits at the back of the recency list, so forgetOne removes it
        // whole only when it is the last stream.
        if (++m_runs > kMaxRuns)
            forgetOne();
    }
    return true;
}

void SeenSequences::forgetOne()
{
    // The stream used longest ago goes whole while others remain; the last one loses its lowest run.
    if (m_streams.size() > 1) {
        const auto stream = m_streams.find(m_recency.front());
        m_runs -= qsizetype(stream->second.runs.size());
        m_streams.erase(stream);
        m_recency.pop_front();
        return;
    }
    std::map<qint64, qint64> &runs = m_streams.begin()->second.runs;
    runs.erase(runs.begin());
    --m_runs;
}

void SeenSequences::clear()
{
    m_streams.clear();
    m_recency.clear();
    m_runs = 0;
}
