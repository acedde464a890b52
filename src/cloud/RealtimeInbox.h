#pragma once

#include "core/async/CancelToken.h"
#include "core/async/Resumer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

// The bounded FIFO between a WebSocket, which pushes messages as they arrive, and the receive task,
// which takes them one at a time and may wait minutes for a frame's handler in between. A socket
// that reads on a thread of its own waits for room (pushWaiting): it then reads nothing more, so
// the platform's messages wait in the connection and only a consumer that takes nothing for the
// stall limit makes it overflow. Overflow is a failure of the connection, reported after the
// messages already queued, never a silent drop. The consumer's side is the main thread's; a
// producer may push from any thread.
class RealtimeInbox
{
public:
    struct Message
    {
        QByteArray bytes;
        bool binary = false;
    };

    static constexpr qsizetype kDefaultMaxMessages = 4096;
    static constexpr qint64 kDefaultMaxBytes = qint64(64) * 1024 * 1024;

    explicit RealtimeInbox(qsizetype maxMessages = kDefaultMaxMessages, qint64 maxBytes = kDefaultMaxBytes);
    ~RealtimeInbox();
    RealtimeInbox(const RealtimeInbox &) = delete;
    RealtimeInbox &operator=(const RealtimeInbox &) = delete;

    // Queues `message`. Returns false when it does not fit: the inbox has then failed with the
    // overflow sentence and takes nothing more. A failed inbox ignores every push.
    bool push(Message message);
    // Queues `message`, first waiting for room as long as the consumer takes a message at least
    // every `stallLimit`. Returns false when the inbox failed meanwhile (a cancel, an end), or, having
    // failed it with the overflow sentence, when the consumer took nothing for the stall limit. For
    // a producer on a thread of its own; never on the consumer's.
    bool pushWaiting(Message message, std::chrono::milliseconds stallLimit);
    // Ends the stream with `error` after the messages already queued; only the first failure counts.
    void fail(std::exception_ptr error);
    // From now on, fails the stream with `error` when nothing arrives for `limit`; every arrival
    // starts the wait again. Arrivals count, not takes: a consumer busy with one message for longer
    // than `limit` does not make a live connection look silent, nor does a producer waiting for room.
    // On the consumer's thread.
    void failWhenSilentFor(std::chrono::milliseconds limit, std::exception_ptr error);
    bool hasFailed() const;
    qsizetype size() const;
    // A producer is waiting for room at this moment (pushWaiting).
    bool producerWaits() const;

    // The next message; throws the stream's failure once the queue is empty, and CancelledError when
    // `token` fires first.
    QCoro::Task<Message> next(CancelToken token);

    static QString overflowSentence();

private:
    using Clock = std::chrono::steady_clock;
    class WaitAwaiter;
    bool fits(const Message &message) const;
    // With m_mutex held.
    void queue(Message message);
    bool queueOrOverflow(Message message);
    void failLocked(std::exception_ptr error);
    void checkSilence();

    const qsizetype m_maxMessages;
    const qint64 m_maxBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Message> m_queue;
    qint64 m_bytes = 0;
    std::exception_ptr m_error;
    Resumer::Waker m_waiter;
    // When the last message arrived, or a producer last waited for room.
    Clock::time_point m_lastArrival;
    bool m_producerWaiting = false;
    std::unique_ptr<QTimer> m_silence;
    std::chrono::milliseconds m_silenceLimit{0};
    std::exception_ptr m_silenceError;
};
