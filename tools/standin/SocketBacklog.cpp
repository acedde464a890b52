/*
 * Keeps the transport under a WebSocket as a guarded pointer in a dynamic property, so unsent can
 * add the TLS layer's encrypted backlog to the WebSocket's own. Because of the QPointer,
 * transportOf gives null once the transport is destroyed.
 */
#include "standin/SocketBacklog.h"

#include <QPointer>
#include <QSslSocket>
#include <QVariant>
#include <QWebSocket>

namespace
{
// The dynamic property of the WebSocket that holds its transport.
constexpr const char *kTransport = "standinTransport";
} // namespace

namespace socketbacklog
{
void attach(QWebSocket *socket, QAbstractSocket *transport)
{
    socket->setProperty(kTransport, QVariant::fromValue(QPointer<QObject>(transport)));
}

QAbstractSocket *transportOf(const QWebSocket *socket)
{
    return qobject_cast<QAbstractSocket *>(socket->property(kTransport).value<QPointer<QObject>>().data());
}

qint64 unsent(const QWebSocket *socket)
{
    qint64 bytes = socket->bytesToWrite();
    // With no transport, or one without TLS, only the WebSocket's own bytesToWrite is counted.
    if (const auto *tls = qobject_cast<const QSslSocket *>(transportOf(socket)))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}
} // namespace socketbacklog
