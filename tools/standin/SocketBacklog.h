#pragma once

#include <QtGlobal>

class QAbstractSocket;
class QWebSocket;

// What a WebSocket of the stand-in has been given to send and has not yet handed to the network.
// A WebSocket takes whatever it is given, and the TLS connection under it encrypts it all at once
// and keeps what the client has not read in a buffer without bound; a sender that goes at the
// client's pace, as a real server's would, writes while this is small and waits for the transport
// to write the rest.
namespace socketbacklog
{
// Remembers `transport`, the TLS connection the proxy upgraded, as the one under `socket`.
void attach(QWebSocket *socket, QAbstractSocket *transport);
// The connection under `socket`; null when none was attached (or it is gone).
QAbstractSocket *transportOf(const QWebSocket *socket);
// The bytes given to `socket` that its transport has not written to the network yet: those not
// encrypted yet and those encrypted and waiting.
qint64 unsent(const QWebSocket *socket);
} // namespace socketbacklog
