/*
 * Queues journal records per log and writes them in the background through one Job running
 * writeAll. add appends to the last group or opens a new one, and flush starts the writer when it
 * is idle. writeAll works through the front group until the queue is empty, updating the written
 * count, failure cause and held-lock flag, and emits changed after each attempt. written and
 * settled wait on changed and compare the counters against that progress.
 */
#include "session/FrameJournal.h"

#include "core/JournalError.h"
#include "core/async/NextEmission.h"
#include "core/async/Sleep.h"

#include <QPointer>

FrameJournal::FrameJournal(QObject *parent) : QObject(parent) {}

FrameJournal::~FrameJournal()
{
    m_writer.cancel();
    // The records of a write on its way are that write's; the others go to their journals'
    // threads, which write them before they stop.
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        Group &group = m_waiting[i];
        if (i == 0 && m_inFlight > 0)
            group.records.erase(group.records.begin(), group.records.begin() + qsizetype(m_inFlight));
        if (!group.records.empty())
            group.log->postRecords(std::move(group.records));
    }
}

void FrameJournal::add(std::shared_ptr<WorkspaceLog> log, std::vector<QByteArray> records)
{
    // Each record counts one byte more than its own size, both here and when written records are
    // subtracted.
    qsizetype bytes = 0;
    for (const QByteArray &record : records)
        bytes += record.size() + 1;
    // A new group starts when the log changes or the batch would pass kBatchBytes: a group at 3
    // MiB receiving 2 MiB opens a new one, while a single add over 4 MiB still forms one group.
    if (m_waiting.empty() || m_waiting.back().log != log || m_waiting.back().bytes + bytes > kBatchBytes)
        m_waiting.push_back({std::move(log), {}, 0});
    Group &group = m_waiting.back();
    m_added += qint64(records.size());
    group.bytes += bytes;
    m_waitingBytes += bytes;
    group.records.insert(group.records.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
}

void FrameJournal::flush()
{
    // A running writer needs no restart: its loop continues while any group waits, so it picks up
    // what was added.
    if (m_waiting.empty() || !m_writer.isFinished())
        return;
    m_writer = Job::start([this](CancelToken token) { return writeAll(std::move(token)); });
}

QCoro::Task<bool> FrameJournal::written(CancelToken token)
{
    // Only records added before the call are waited for; later additions do not extend the wait.
    const qint64 target = m_added;
    flush();
    QPointer self(this);
    while (m_written < target) {
        NextEmission<FrameJournal> next(this, {&FrameJournal::changed}, token);
        co_await std::move(next);
        if (!self || token.cancelled())
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> FrameJournal::settled(CancelToken token)
{
    flush();
    QPointer self(this);
    while (self && waitingRecords() > 0 && !failing() && !m_heldLong && !token.cancelled()) {
        NextEmission<FrameJournal> next(this, {&FrameJournal::changed}, token);
        co_await std::move(next);
    }
}

QString FrameJournal::sentence() const
{
    if (failing())
        return QStringLiteral("The event journal cannot be written (%1). The live turn is not followed until it can be.")
            .arg(m_cause);
    if (m_heldLong)
        return QStringLiteral("Another process holds the event journal. New events wait to be written.");
    return {};
}

QString FrameJournal::recoveredSentence()
{
    return QStringLiteral("The event journal is written again.");
}

void FrameJournal::setState(QString cause, bool heldLong)
{
    m_cause = std::move(cause);
    m_heldLong = heldLong;
}

QCoro::Task<void> FrameJournal::writeAll(CancelToken token)
{
    QPointer self(this);
    while (!m_waiting.empty()) {
        // Copied, not taken: what is added meanwhile joins the same group behind them.
        const std::shared_ptr<WorkspaceLog> log = m_waiting.front().log;
        const std::vector<QByteArray> records = m_waiting.front().records;
        m_inFlight = records.size();
        QElapsedTimer attempt;
        attempt.start();
        std::size_t done = 0;
        bool busy = false;
        QString cause;
        try {
            co_await log->appendRecords(records);
            done = records.size();
        } catch (const JournalError &error) {
            // A partial write still counts: the records written before the error leave the queue,
            // and the rest stay for the next attempt.
            done = error.recordsWritten;
            busy = error.busy();
            cause = error.cause();
            if (cause.isEmpty())
                cause = error.description().chopped(error.description().endsWith(u'.') ? 1 : 0);
        } catch (const std::exception &error) {
            cause = errorDescription(error);
            cause.chop(cause.endsWith(u'.') ? 1 : 0);
        }
        if (!self)
            co_return;
        m_inFlight = 0;

        Group &front = m_waiting.front();
        qsizetype bytes = 0;
        for (std::size_t i = 0; i < done; ++i)
            bytes += front.records[i].size() + 1;
        front.records.erase(front.records.begin(), front.records.begin() + qsizetype(done));
        front.bytes -= bytes;
        m_waitingBytes -= bytes;
        m_written += qint64(done);
        if (front.records.empty())
            m_waiting.pop_front();

        if (done == records.size()) {
            m_busySince.invalidate();
            setState({}, false);
        } else if (busy) {
            // The attempt itself waited for the lock; the next one goes at once.
            if (!m_busySince.isValid())
                m_busySince = attempt;
            // The earlier cause is kept, so a failure seen before the lock was found busy still
            // reads as failing.
            setState(m_cause, m_busySince.elapsed() >= kHeldLong.count());
        } else {
            m_busySince.invalidate();
            setState(cause, false);
        }
        Q_EMIT changed();
        // A slot connected to changed may have destroyed this object.
        if (!self)
            co_return;
        // The retry waits kRetryDelay only while a cause is set; otherwise the loop goes straight
        // to the next attempt.
        if (failing()) {
            co_await sleepFor(kRetryDelay, token);
            if (!self)
                co_return;
        }
    }
}
