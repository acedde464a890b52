#include "cloud/QtRealtimeSocket.h"

#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"

#include <QCoreApplication>

#include <vector>

namespace
{
// Reading threads whose connection was still closing when their socket object went. Each ends by
// itself once its close is over; those that have ended are deleted at the next hand-over, and the
// application waits for the rest when it goes (at most the close patience). Main thread only.
class ClosingThreads
{
public:
    static void adopt(std::unique_ptr<QThread> thread)
    {
        auto &threads = list();
        std::vector<std::unique_ptr<QThread>> ended;
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->isFinished()) {
                ended.push_back(std::move(*it));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        if (threads.empty())
            qAddPostRoutine(&ClosingThreads::waitForAll);
        threads.push_back(std::move(thread));
        for (const auto &done : ended)
            done->wait();
    }

private:
    static std::vector<std::unique_ptr<QThread>> &list()
    {
        static std::vector<std::unique_ptr<QThread>> threads;
        return threads;
    }

    static void waitForAll()
    {
        for (const auto &thread : std::exchange(list(), {}))
            thread->wait();
    }
};
} // namespace

QtRealtimeSocket::QtRealtimeSocket(Configure configure, std::chrono::milliseconds stallLimit)
    : m_thread(std::make_unique<QThread>()), m_link(std::make_shared<InboxLink>()),
      m_context(std::make_unique<QObject>())
{
    m_link->inbox = &m_inbox;
    m_thread->setObjectName(QStringLiteral("RealtimeSocket"));
    m_socket = std::make_unique<PlatformWebSocket>(
        PlatformWebSocket::Limits{realtime::kMaxMessageBytes, true, true}, std::move(configure),
        // On the reading thread: waiting here for room reads nothing more until the consumer takes.
        [link = m_link, stallLimit](QByteArray bytes, bool binary) {
            const std::lock_guard lock(link->mutex);
            return link->inbox && link->inbox->pushWaiting({std::move(bytes), binary}, stallLimit);
        },
        [link = m_link](const PlatformWebSocket::Ending &ending) {
            const std::lock_guard lock(link->mutex);
            if (link->inbox)
                link->inbox->fail(std::make_exception_ptr(HubError(sentence(ending))));
        });
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

QtRealtimeSocket::~QtRealtimeSocket()
{
    // A reader waiting for room gives up at once, and from now on reaches no inbox.
    m_inbox.fail(std::make_exception_ptr(CancelledError()));
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->inbox = nullptr;
    }
    if (!m_opened)
        m_socket.reset();
    PlatformWebSocket *socket = m_socket.release();
    QObject *context = m_context.release();
    // The thread ends itself once the work posted before (a cancel's close) has run and the
    // connection is over: a quit from here could end its loop with them still queued.
    QMetaObject::invokeMethod(context, [socket, context] {
        const auto end = [socket, context] {
            delete socket;
            delete context;
            QThread::currentThread()->quit();
        };
        if (!socket)
            return end();
        socket->cancel(kCloseGoingAway);
        socket->afterClose(kClosePatience, end);
    });
    ClosingThreads::adopt(std::move(m_thread));
}

void QtRealtimeSocket::onReader(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

QString QtRealtimeSocket::sentence(const PlatformWebSocket::Ending &ending)
{
    using Kind = PlatformWebSocket::Ending::Kind;
    switch (ending.kind) {
    case Kind::invalidFrame:
        return QStringLiteral("Invalid realtime frame.");
    case Kind::closedByPeer:
        return QStringLiteral("The realtime connection was closed (code %1).").arg(ending.closeCode);
    case Kind::dropped:
        break;
    }
    if (!ending.socketErrorString.isEmpty())
        return QStringLiteral("The realtime connection failed: %1.").arg(ending.socketErrorString);
    return QStringLiteral("The realtime connection was lost.");
}

void QtRealtimeSocket::open(const QUrl &url, const QStringList &subprotocols)
{
    m_opened = true;
    m_socket->open(QNetworkRequest(url), subprotocols, m_thread.get());
}

void QtRealtimeSocket::sendText(const QByteArray &utf8)
{
    if (m_inbox.hasFailed() || m_cancelled || !m_opened)
        throw HubError(QStringLiteral("The realtime connection is closed."));
    // A connection that ends before the message leaves says so through the inbox.
    onReader([socket = m_socket.get(), utf8] { socket->sendText(utf8); });
}

void QtRealtimeSocket::cancel(int closeCode)
{
    if (std::exchange(m_cancelled, true))
        return;
    m_inbox.fail(std::make_exception_ptr(CancelledError()));
    if (m_opened)
        onReader([socket = m_socket.get(), closeCode] { socket->cancel(closeCode); });
}
