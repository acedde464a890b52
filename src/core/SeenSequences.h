#pragma once

#include <QtGlobal>

#include <list>
#include <map>
#include <string>
#include <unordered_map>

// Which sequence numbers of which streams (a turn of a session) have been seen, as runs of
// consecutive numbers: a turn of any length sent in order is one run, so a resend of the whole turn
// is recognised however long the turn was. Bounded: past kMaxRuns runs in all, the stream used
// longest ago is forgotten first, and within the last stream its lowest run.
class SeenSequences
{
public:
    static constexpr qsizetype kMaxRuns = 65536;

    // Records `seq` of `stream`; false, changing nothing but the stream's recency, when it was
    // recorded already.
    bool insert(const std::string &stream, qint64 seq);
    bool contains(const std::string &stream, qint64 seq) const;
    void clear();
    qsizetype runs() const { return m_runs; }

private:
    struct Stream
    {
        std::map<qint64, qint64> runs; // first -> last, inclusive, disjoint and not adjacent
        std::list<std::string>::iterator recency;
    };
    void forgetOne();

    std::unordered_map<std::string, Stream> m_streams;
    // Stream names, used longest ago first.
    std::list<std::string> m_recency;
    qsizetype m_runs = 0;
};
