#include "cloud/QtRealtimeSocket.h"

#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"

QtRealtimeSocket::QtRealtimeSocket(Configure configure, std::chrono::milliseconds stallLimit)
    : m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("RealtimeSocket"));
    m_socket = std::make_unique<PlatformWebSocket>(
        PlatformWebSocket::Limits{realtime::kMaxMessageBytes, true, true}, std::move(configure),
        // On the reading thread: waiting here for room reads nothing more until the consumer takes.
        [this, stallLimit](QByteArray bytes, bool binary) {
            return m_inbox.pushWaiting({std::move(bytes), binary}, stallLimit);
        },
        [this](const PlatformWebSocket::Ending &ending) {
            m_inbox.fail(std::make_exception_ptr(HubError(sentence(ending))));
        });
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

QtRealtimeSocket::~QtRealtimeSocket()
{
    // A reader waiting for room gives up at once; the socket goes with its thread.
    m_inbox.fail(std::make_exception_ptr(CancelledError()));
    if (!m_opened)
        m_socket.reset();
    PlatformWebSocket *socket = m_socket.release();
    QObject *context = m_context.release();
    // The thread ends itself once the work posted before (a cancel's close) and the socket's end
    // have run: a quit from here could end its loop with them still queued, and the connection
    // would never close.
    QMetaObject::invokeMethod(context, [socket, context] {
        delete socket;
        delete context;
        QThread::currentThread()->quit();
    });
    m_thread.wait();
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
    m_socket->open(QNetworkRequest(url), subprotocols, &m_thread);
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
