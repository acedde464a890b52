#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

// A WebSocket server's answer to the opening handshake in `request`, or nothing while the request is
// not whole.
inline QByteArray handshakeAnswer(const QByteArray &request)
{
    const qsizetype keyAt = request.indexOf("Sec-WebSocket-Key: ");
    if (keyAt < 0 || !request.contains("\r\n\r\n"))
        return {};
    const qsizetype from = keyAt + qsizetype(sizeof "Sec-WebSocket-Key: ") - 1;
    const QByteArray key = request.mid(from, request.indexOf("\r\n", from) - from);
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// A WebSocket peer that speaks the wire itself and takes nothing of what the client sends until it
// is told to read: what the client sends meanwhile fills the connection, and the rest, the client's
// close frame after it, waits in the client. Once reading, the peer counts the message bytes that
// reach it, notes the close frame's code and sees the connection end. A client that lets its
// connection go before its close is over loses what still waited, the close frame with it.
class SlowPeer
{
public:
    SlowPeer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_socket = m_server.nextPendingConnection();
            // Qt stops reading from the network once this much waits unread, and the system holds
            // little more for the peer: the client's messages wait on the client's side.
            m_socket->setReadBufferSize(64 * 1024);
            m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { read(); });
            QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { m_disconnected = true; });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }

    // More message bytes than a connection of this machine holds on its way: twice the most the
    // system lets the sending side of one buffer.
    static qint64 moreThanTheConnectionHolds()
    {
        QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
        qint64 most = 4 * 1024 * 1024;
        if (limits.open(QIODevice::ReadOnly))
            most = std::max(most, limits.readAll().simplified().split(' ').value(2).toLongLong());
        return 2 * most + 1024 * 1024;
    }

    bool isOpen() const { return m_open; }
    void send(const QByteArray &message)
    {
        // Server frames are not masked; every message here is shorter than 126 bytes.
        m_socket->write(QByteArray(1, char(0x82)) + QByteArray(1, char(message.size())) + message);
        m_socket->flush();
    }
    // From now on the peer takes what comes as fast as it comes.
    void startReading()
    {
        m_reading = true;
        m_socket->setReadBufferSize(0);
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
        read();
    }

    qint64 received() const { return m_received; }
    // The code of the client's close frame, once it has come.
    std::optional<int> closeCode() const { return m_closeCode; }
    bool disconnected() const { return m_disconnected; }

private:
    void read()
    {
        if (m_open && !m_reading)
            return;
        m_buffer += m_socket->readAll();
        if (!m_open) {
            const QByteArray answer = handshakeAnswer(m_buffer);
            if (answer.isEmpty())
                return;
            m_socket->write(answer);
            m_socket->flush();
            m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
            m_open = true;
            return;
        }
        while (const std::optional<std::pair<quint8, qint64>> frame = takeFrame()) {
            if (frame->first == 0x8)
                m_closeCode = m_closePayload.size() >= 2 ? qFromBigEndian<quint16>(m_closePayload.constData()) : 0;
            else if (frame->first <= 0x2)
                m_received += frame->second;
        }
    }

    // Takes the next whole frame the client sent (masked, as a client's frames are): its opcode and
    // payload length; a close frame's payload is kept, unmasked.
    std::optional<std::pair<quint8, qint64>> takeFrame()
    {
        if (m_buffer.size() < 2)
            return std::nullopt;
        const quint8 opcode = quint8(m_buffer[0]) & 0x0f;
        qint64 length = quint8(m_buffer[1]) & 0x7f;
        qsizetype at = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return std::nullopt;
            length = qFromBigEndian<quint16>(m_buffer.constData() + 2);
            at = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return std::nullopt;
            length = qint64(qFromBigEndian<quint64>(m_buffer.constData() + 2));
            at = 10;
        }
        if (m_buffer.size() < at + 4 + length)
            return std::nullopt;
        if (opcode == 0x8) {
            const QByteArray mask = m_buffer.mid(at, 4);
            m_closePayload = m_buffer.mid(at + 4, qsizetype(length));
            for (qsizetype i = 0; i < m_closePayload.size(); ++i)
                m_closePayload[i] = char(m_closePayload[i] ^ mask[i % 4]);
        }
        m_buffer.remove(0, at + 4 + qsizetype(length));
        return std::pair(opcode, length);
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    bool m_open = false;
    bool m_reading = false;
    qint64 m_received = 0;
    QByteArray m_closePayload;
    std::optional<int> m_closeCode;
    bool m_disconnected = false;
};
