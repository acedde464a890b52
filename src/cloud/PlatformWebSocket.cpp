#include "cloud/PlatformWebSocket.h"

#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace
{
// Codes that close a connection over what was received: a message too large (1009), text that is
// not UTF-8 (1007), frames that break the protocol (1002). Qt sends them itself when it refuses
// what the peer sent, and a peer has no cause to send them to the hub, whose messages are always
// well-formed: they end the connection as an invalid frame of the peer's, not as the peer's close.
bool refusesWhatArrived(int closeCode)
{
    return closeCode == QWebSocketProtocol::CloseCodeTooMuchData ||
           closeCode == QWebSocketProtocol::CloseCodeWrongDatatype ||
           closeCode == QWebSocketProtocol::CloseCodeProtocolError;
}
} // namespace

PlatformWebSocket::PlatformWebSocket(Limits limits, Configure configure, MessageHandler onMessage, EndHandler onEnd)
    : m_limits(limits), m_configure(std::move(configure)), m_onMessage(std::move(onMessage)), m_onEnd(std::move(onEnd)),
      m_socket(new QWebSocket, [](QWebSocket *s) { s->deleteLater(); })
{
    QWebSocket *socket = m_socket.get();
    // Qt refuses larger messages itself, closing with "too much data", before it has buffered them.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageBytes));
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        for (const auto &message : std::exchange(m_unsent, {}))
            send(message.bytes, message.binary);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString &text) { take(text.toUtf8(), false); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this](const QByteArray &bytes) { take(bytes, true); });
    // Qt closes from its side both when the peer's close frame arrives and when it refuses a
    // message; a connection that merely drops is reported as disconnected without this signal.
    QObject::connect(socket, &QWebSocket::aboutToClose, socket, [this] { m_closing = true; });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [this](QAbstractSocket::SocketError error) {
                         if (!m_socketError) {
                             m_socketError = error;
                             m_socketErrorString = m_socket->errorString();
                         }
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { onDisconnected(); });
}

PlatformWebSocket::~PlatformWebSocket()
{
    if (!m_socket)
        return;
    // The socket outlives this object until the event loop deletes it: silence it first.
    QObject::disconnect(m_socket.get(), nullptr, m_socket.get(), nullptr);
    if (!m_cancelled)
        m_socket->abort();
}

void PlatformWebSocket::release()
{
    if (!m_socket)
        return;
    m_closeCode = closeCode();
    QObject::disconnect(m_socket.get(), nullptr, m_socket.get(), nullptr);
    m_socket->abort();
    m_socket.reset();
}

void PlatformWebSocket::open(const QNetworkRequest &request, const QStringList &subprotocols, QThread *thread)
{
    if (!m_socket)
        return;
    // Set up on this thread: the proxy and trust settings are this thread's to read.
    if (m_configure)
        m_configure(*m_socket, request.url());
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(subprotocols);
    if (!thread) {
        m_socket->open(request, options);
        return;
    }
    QWebSocket *socket = m_socket.get();
    socket->moveToThread(thread);
    QMetaObject::invokeMethod(socket, [socket, request, options] { socket->open(request, options); },
                              Qt::QueuedConnection);
}

bool PlatformWebSocket::sendText(const QByteArray &utf8)
{
    return send(utf8, false);
}

bool PlatformWebSocket::sendBinary(const QByteArray &bytes)
{
    return send(bytes, true);
}

bool PlatformWebSocket::send(const QByteArray &bytes, bool binary)
{
    if (m_ended || !m_socket)
        return false;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_unsent.push_back({bytes, binary});
        return true;
    }
    if (binary)
        m_socket->sendBinaryMessage(bytes);
    else
        m_socket->sendTextMessage(QString::fromUtf8(bytes));
    return true;
}

void PlatformWebSocket::cancel(int closeCode)
{
    if (std::exchange(m_cancelled, true))
        return;
    m_ended = true;
    // A connection that has ended underneath is released already: there is nothing left to send a
    // close frame on.
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->close(QWebSocketProtocol::CloseCode(closeCode));
    else
        m_socket->abort();
}

void PlatformWebSocket::afterClose(std::chrono::milliseconds patience, std::function<void()> done)
{
    m_afterClose = std::move(done);
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        closed();
        return;
    }
    // A peer that never answers is given up on; the timer goes with Qt's socket.
    QTimer::singleShot(patience, m_socket.get(), [this] {
        release();
        closed();
    });
}

void PlatformWebSocket::closed()
{
    // From the event loop: this may be inside a signal of Qt's socket, and `done` may delete this.
    if (auto done = std::exchange(m_afterClose, {}))
        QTimer::singleShot(0, std::move(done));
}

int PlatformWebSocket::closeCode() const
{
    if (!m_socket)
        return m_closeCode;
    // Qt reports 1000 (normal closure) before any close; a connection that dropped had none.
    return m_closing ? int(m_socket->closeCode()) : 0;
}

void PlatformWebSocket::take(QByteArray bytes, bool binary)
{
    if (m_ended)
        return;
    if (bytes.size() > m_limits.maxMessageBytes || !(binary ? m_limits.binaryAllowed : m_limits.textAllowed)) {
        end({Ending::Kind::invalidFrame, closeCode(), {}, {}, {}}, false);
        return;
    }
    if (!m_onMessage(std::move(bytes), binary)) {
        // The owner takes nothing more (it has failed, or is being stopped): nothing more is handed
        // on, and the peer hears the going-away close the owner's own cancel would send. An abort
        // here would end the connection with no close frame at all, and the peer could not tell the
        // hub stopping from a connection that dropped.
        cancel(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void PlatformWebSocket::end(Ending ending, bool gone)
{
    if (std::exchange(m_ended, true))
        return;
    // A connection that is over underneath: nothing of Qt's socket may run afterwards. Left alive,
    // a socket cut in the middle of a frame waits five seconds for the rest and then writes a close
    // frame on a connection that is gone ("QIODevice::write (QSslSocket): device not open" on
    // standard error). One still open waits for the owner's close.
    if (gone)
        release();
    if (m_onEnd)
        m_onEnd(ending);
}

void PlatformWebSocket::onDisconnected()
{
    if (m_ended) {
        // The close we sent was answered (or the connection dropped meanwhile): it is over.
        if (m_afterClose) {
            release();
            closed();
        }
        return;
    }
    Ending ending;
    ending.closeCode = closeCode();
    ending.closeReason = m_socket->closeReason();
    if (m_closing && refusesWhatArrived(ending.closeCode)) {
        ending.kind = Ending::Kind::invalidFrame;
    } else if (m_closing) {
        ending.kind = Ending::Kind::closedByPeer;
    } else {
        ending.kind = Ending::Kind::dropped;
        ending.socketError = m_socketError;
        ending.socketErrorString = m_socketErrorString;
    }
    end(std::move(ending), true);
}
