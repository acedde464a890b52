#include "cloud/RealtimeInbox.h"

#include "core/HubError.h"

#include <limits>

// Wakes the consumer through its event loop rather than inside the socket's signal, so that a
// handler may close the socket without running inside its emission.
class RealtimeInbox::WaitAwaiter
{
public:
    WaitAwaiter(RealtimeInbox &inbox, CancelToken token) : m_inbox(inbox), m_token(std::move(token)) {}
    bool await_ready() const noexcept { return m_token.cancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_resumer.arm(handle);
        {
            // A message or an end that came since the consumer looked wakes it at once.
            const std::lock_guard lock(m_inbox.m_mutex);
            if (!m_inbox.m_queue.empty() || m_inbox.m_error)
                m_resumer.wake();
            else
                m_inbox.m_waiter = m_resumer.waker();
        }
        m_registration = m_token.onCancel([waker = m_resumer.waker()] { waker.wake(); });
    }
    void await_resume() { m_registration.reset(); }

private:
    RealtimeInbox &m_inbox;
    CancelToken m_token;
    Resumer m_resumer;
    CancelRegistration m_registration;
};

RealtimeInbox::RealtimeInbox(qsizetype maxMessages, qint64 maxBytes)
    : m_maxMessages(maxMessages), m_maxBytes(maxBytes), m_lastArrival(Clock::now())
{}

RealtimeInbox::~RealtimeInbox() = default;

QString RealtimeInbox::overflowSentence()
{
    return QStringLiteral("Realtime frames arrived faster than they could be handled.");
}

bool RealtimeInbox::fits(const Message &message) const
{
    return qsizetype(m_queue.size()) < m_maxMessages && m_bytes + message.bytes.size() <= m_maxBytes;
}

void RealtimeInbox::queue(Message message)
{
    m_bytes += message.bytes.size();
    m_queue.push_back(std::move(message));
    m_lastArrival = Clock::now();
    std::exchange(m_waiter, {}).wake();
}

bool RealtimeInbox::queueOrOverflow(Message message)
{
    if (m_error)
        return false;
    if (!fits(message)) {
        failLocked(std::make_exception_ptr(HubError(overflowSentence())));
        return false;
    }
    queue(std::move(message));
    return true;
}

bool RealtimeInbox::push(Message message)
{
    const std::lock_guard lock(m_mutex);
    return queueOrOverflow(std::move(message));
}

bool RealtimeInbox::pushWaiting(Message message, std::chrono::milliseconds stallLimit)
{
    std::unique_lock lock(m_mutex);
    // The stall is measured from the consumer's last take: each take makes room and starts it anew.
    while (!m_error && !fits(message) && !m_queue.empty()) {
        m_producerWaiting = true;
        m_lastArrival = Clock::now();
        const qsizetype before = qsizetype(m_queue.size());
        const bool took = m_room.wait_for(lock, stallLimit, [&] {
            return m_error || qsizetype(m_queue.size()) < before;
        });
        m_producerWaiting = false;
        m_lastArrival = Clock::now();
        if (!took) {
            failLocked(std::make_exception_ptr(HubError(overflowSentence())));
            return false;
        }
    }
    // What still does not fit with nothing queued is larger than the byte bound by itself.
    return queueOrOverflow(std::move(message));
}

void RealtimeInbox::fail(std::exception_ptr error)
{
    const std::lock_guard lock(m_mutex);
    failLocked(std::move(error));
}

void RealtimeInbox::failLocked(std::exception_ptr error)
{
    if (m_error)
        return;
    m_error = std::move(error);
    std::exchange(m_waiter, {}).wake();
    m_room.notify_all();
}

bool RealtimeInbox::hasFailed() const
{
    const std::lock_guard lock(m_mutex);
    return bool(m_error);
}

qsizetype RealtimeInbox::size() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.size());
}

bool RealtimeInbox::producerWaits() const
{
    const std::lock_guard lock(m_mutex);
    return m_producerWaiting;
}

void RealtimeInbox::failWhenSilentFor(std::chrono::milliseconds limit, std::exception_ptr error)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_error)
            return;
        m_lastArrival = Clock::now();
    }
    m_silenceLimit = limit;
    m_silenceError = std::move(error);
    m_silence = std::make_unique<QTimer>();
    m_silence->setSingleShot(true);
    QObject::connect(m_silence.get(), &QTimer::timeout, m_silence.get(), [this] { checkSilence(); });
    // Qt's timers count in int milliseconds.
    m_silence->start(std::min(limit, std::chrono::milliseconds(std::numeric_limits<int>::max())));
}

void RealtimeInbox::checkSilence()
{
    // Arrivals come from the producer's thread: rather than restart the timer on each, the timer
    // looks when it fires and waits again for what is left of the limit since the last one.
    std::unique_lock lock(m_mutex);
    if (m_error)
        return;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastArrival);
    if (m_producerWaiting || quiet < m_silenceLimit) {
        const auto left = m_producerWaiting ? m_silenceLimit : m_silenceLimit - quiet;
        lock.unlock();
        m_silence->start(std::min(left, std::chrono::milliseconds(std::numeric_limits<int>::max())));
        return;
    }
    failLocked(m_silenceError);
}

QCoro::Task<RealtimeInbox::Message> RealtimeInbox::next(CancelToken token)
{
    while (true) {
        token.throwIfCancelled();
        {
            std::unique_lock lock(m_mutex);
            if (!m_queue.empty()) {
                Message message = std::move(m_queue.front());
                m_queue.pop_front();
                m_bytes -= message.bytes.size();
                lock.unlock();
                m_room.notify_all();
                co_return message;
            }
            if (m_error)
                std::rethrow_exception(m_error);
        }
        co_await WaitAwaiter(*this, token);
    }
}
