#include "standin/SocketDrop.h"

#include "standin/SocketBacklog.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

void dropWhenFlushed(QWebSocket *socket)
{
    // Aborting at once would discard what is still buffered, the TLS layer's encrypted bytes
    // included; closing the TLS session would end it with a TLS alert, not as a dropped connection.
    // The connection is aborted once the connection the WebSocket was upgraded from has handed all
    // it was given to the network, whose own buffers still deliver it before the end.
    QAbstractSocket *transport = socketbacklog::transportOf(socket);
    if (!transport) {
        socket->flush();
        QTimer::singleShot(100, socket, &QWebSocket::abort);
        return;
    }
    const auto dropIfFlushed = [socket] {
        if (socket->state() != QAbstractSocket::UnconnectedState && socketbacklog::unsent(socket) == 0)
            socket->abort();
    };
    QObject::connect(socket, &QWebSocket::bytesWritten, socket, dropIfFlushed);
    if (auto *tls = qobject_cast<QSslSocket *>(transport))
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, dropIfFlushed);
    dropIfFlushed();
}
