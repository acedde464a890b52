#include "SlowPeer.h"

#include "cloud/PlatformWebSocket.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace
{
// What the server does once the client is connected: send messages, then end one way or another.
struct EndCase
{
    const char *name;
    PlatformWebSocket::Limits limits;
    std::function<void(QWebSocket &)> serve;
    PlatformWebSocket::Ending::Kind kind;
    int closeCode;
    // Messages handed on before the end.
    int delivered;
};

class PlatformWebSocketEnd : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(PlatformWebSocketEnd, IsToldApartAndNothingAfterItIsHandedOn)
{
    const EndCase &c = GetParam();
    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        QWebSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QWebSocket::disconnected, peer, &QObject::deleteLater);
        c.serve(*peer);
    });

    std::vector<QByteArray> messages;
    std::optional<PlatformWebSocket::Ending> ending;
    PlatformWebSocket socket(
        c.limits, [](QWebSocket &s, const QUrl &) { s.setProxy(QNetworkProxy::NoProxy); },
        [&](QByteArray bytes, bool) {
            messages.push_back(std::move(bytes));
            return true;
        },
        [&](const PlatformWebSocket::Ending &e) { ending = e; });
    socket.open(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort()))));
    ASSERT_TRUE(waitUntil([&] { return ending.has_value(); }));
    EXPECT_EQ(int(ending->kind), int(c.kind));
    EXPECT_EQ(ending->closeCode, c.closeCode);
    EXPECT_EQ(int(messages.size()), c.delivered);
    EXPECT_TRUE(socket.isEnded());
    EXPECT_FALSE(socket.sendBinary("late"));
}

const PlatformWebSocket::Limits kBinaryOnly{1024, false, true};
const PlatformWebSocket::Limits kBoth{1024, true, true};
using Kind = PlatformWebSocket::Ending::Kind;

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformWebSocketEnd,
    ::testing::Values(EndCase{"CloseFrame", kBinaryOnly,
                              [](QWebSocket &peer) {
                                  peer.sendBinaryMessage("a");
                                  peer.close(QWebSocketProtocol::CloseCode(4000), QStringLiteral("taken over"));
                              },
                              Kind::closedByPeer, 4000, 1},
                      EndCase{"DropWithoutCloseFrame", kBinaryOnly,
                              [](QWebSocket &peer) {
                                  peer.sendBinaryMessage("a");
                                  peer.flush();
                                  peer.abort();
                              },
                              Kind::dropped, 0, 1},
                      EndCase{"TextWhereBinaryIsExpected", kBinaryOnly,
                              [](QWebSocket &peer) {
                                  peer.sendBinaryMessage("a");
                                  peer.sendTextMessage(QStringLiteral("b"));
                                  peer.sendBinaryMessage("c");
                              },
                              Kind::invalidFrame, 0, 1},
                      EndCase{"OneByteOverTheCap", kBoth,
                              [](QWebSocket &peer) {
                                  peer.sendBinaryMessage(QByteArray(1024, 'a'));
                                  peer.sendBinaryMessage(QByteArray(1025, 'b'));
                                  peer.sendBinaryMessage("c");
                              },
                              Kind::invalidFrame, int(QWebSocketProtocol::CloseCodeTooMuchData), 1},
                      EndCase{"FarOverTheCapInFrames", kBoth,
                              [](QWebSocket &peer) {
                                  peer.setOutgoingFrameSize(256);
                                  peer.sendTextMessage(QString(4096, u'x'));
                              },
                              Kind::invalidFrame, int(QWebSocketProtocol::CloseCodeTooMuchData), 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A peer that speaks the wire itself: it answers the opening handshake and then writes `bytes` as
// they stand, frames Qt's own server would never send, and ends the connection when told to.
class RawPeer
{
public:
    RawPeer(QByteArray bytes, bool endAfter) : m_bytes(std::move(bytes)), m_endAfter(endAfter)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *peer = m_server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] { answer(*peer); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }

private:
    void answer(QTcpSocket &peer)
    {
        m_request += peer.readAll();
        const QByteArray answer = handshakeAnswer(m_request);
        if (answer.isEmpty())
            return;
        peer.write(answer + m_bytes);
        peer.flush();
        if (m_endAfter)
            peer.abort();
    }

    QTcpServer m_server;
    QByteArray m_bytes;
    bool m_endAfter;
    QByteArray m_request;
};

struct WireCase
{
    const char *name;
    QByteArray bytes;
    bool endAfter;
    PlatformWebSocket::Ending::Kind kind;
    int closeCode;
};

class PlatformWebSocketWire : public ::testing::TestWithParam<WireCase>
{
};

// Frames Qt refuses end the connection as an invalid frame of the peer's, even though Qt's own
// close frame carries the code; a connection cut in the middle of a frame ends as dropped. Either
// way the connection is over, and cancelling it afterwards writes nothing and logs nothing.
TEST_P(PlatformWebSocketWire, EndsAsThePeerLeftItAndCancelsQuietly)
{
    const WireCase &c = GetParam();
    RawPeer peer(c.bytes, c.endAfter);
    // What Qt writes to the log meanwhile.
    const qmlwarnings::Tap log;
    std::optional<PlatformWebSocket::Ending> ending;
    QPointer<QWebSocket> qtSocket;
    PlatformWebSocket socket(
        kBoth,
        [&](QWebSocket &s, const QUrl &) {
            s.setProxy(QNetworkProxy::NoProxy);
            qtSocket = &s;
        },
        [](QByteArray, bool) { return true; }, [&](const PlatformWebSocket::Ending &e) { ending = e; });
    socket.open(QNetworkRequest(peer.url()));
    ASSERT_TRUE(waitUntil([&] { return ending.has_value(); }));
    EXPECT_EQ(int(ending->kind), int(c.kind));
    EXPECT_EQ(ending->closeCode, c.closeCode);
    // Nothing of Qt's socket is left to run once the connection has ended: one cut in the middle of
    // a frame would otherwise wait for the rest and then write a close frame where there is no
    // connection any more, which Qt reports on standard error.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(qtSocket.isNull());
    socket.cancel(1001);
    EXPECT_EQ(socket.closeCode(), c.closeCode);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformWebSocketWire,
    ::testing::Values(
        // A text frame "\xC3(": not UTF-8.
        WireCase{"TextThatIsNotUtf8", QByteArray::fromHex("8102c328"), false, Kind::invalidFrame,
                 int(QWebSocketProtocol::CloseCodeWrongDatatype)},
        // A continuation frame with nothing to continue.
        WireCase{"ContinuationOfNothing", QByteArray::fromHex("800178"), false, Kind::invalidFrame,
                 int(QWebSocketProtocol::CloseCodeProtocolError)},
        // The peer's own close frame, code 4000.
        WireCase{"ThePeersClose", QByteArray::fromHex("8802") + QByteArray::fromHex("0fa0"), false, Kind::closedByPeer,
                 4000},
        // A text frame announcing 256 bytes, then 10 of them, then the end of the connection.
        WireCase{"CutInTheMiddleOfAFrame", QByteArray::fromHex("817e0100") + QByteArray(10, 'x'), true, Kind::dropped,
                 0}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

namespace
{
void noProxy(QWebSocket &socket, const QUrl &)
{
    socket.setProxy(QNetworkProxy::NoProxy);
}

// A cancelled connection is kept until its close is over: torn down at once, it loses what still
// waits to go out, the close frame with it. Here more waits to go out than the connection holds,
// and the close frame behind it, when the connection is cancelled: the peer, reading only then,
// receives all of it and the going-away code, and the connection is over only after that.
TEST(PlatformWebSocketClose, IsKeptUntilWhatWaitedAndTheCloseFrameHaveGoneOut)
{
    SlowPeer peer;
    std::vector<QByteArray> messages;
    bool over = false;
    PlatformWebSocket socket(
        kBoth, noProxy,
        [&](QByteArray bytes, bool) {
            messages.push_back(std::move(bytes));
            return true;
        },
        [](const PlatformWebSocket::Ending &) {});
    socket.open(QNetworkRequest(peer.url()));
    ASSERT_TRUE(waitUntil([&] { return peer.isOpen(); })) << "the connection never opened";
    peer.send("open");
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); })) << "the peer's first message never came";

    const QByteArray chunk(1024 * 1024, 'x');
    const qint64 total = SlowPeer::moreThanTheConnectionHolds();
    qint64 sent = 0;
    for (; sent < total; sent += chunk.size())
        ASSERT_TRUE(socket.sendBinary(chunk));
    socket.cancel(1001);
    socket.afterClose(std::chrono::minutes(1), [&] { over = true; });
    peer.startReading();
    ASSERT_TRUE(waitUntil([&] { return peer.disconnected(); })) << "the connection never ended";
    EXPECT_EQ(peer.received(), sent);
    EXPECT_EQ(peer.closeCode(), 1001);
    EXPECT_TRUE(waitUntil([&] { return over; })) << "the close was never over";
    EXPECT_EQ(messages, std::vector<QByteArray>{"open"});
}

// A peer that takes nothing is given up on after the patience: the connection is aborted, what
// waited to go out with it.
TEST(PlatformWebSocketClose, APeerThatTakesNothingIsGivenUpOnAfterThePatience)
{
    SlowPeer peer;
    bool over = false;
    PlatformWebSocket socket(
        kBoth, noProxy, [](QByteArray, bool) { return true; }, [](const PlatformWebSocket::Ending &) {});
    socket.open(QNetworkRequest(peer.url()));
    ASSERT_TRUE(waitUntil([&] { return peer.isOpen(); })) << "the connection never opened";
    const QByteArray chunk(1024 * 1024, 'x');
    for (qint64 sent = 0; sent < SlowPeer::moreThanTheConnectionHolds(); sent += chunk.size())
        ASSERT_TRUE(socket.sendBinary(chunk));
    socket.cancel(1001);
    socket.afterClose(std::chrono::milliseconds(100), [&] { over = true; });
    EXPECT_TRUE(waitUntil([&] { return over; })) << "the close was never given up on";
    peer.startReading();
    EXPECT_TRUE(waitUntil([&] { return peer.disconnected(); })) << "the connection was not aborted";
    EXPECT_EQ(peer.closeCode(), std::nullopt);
}
} // namespace
