// The realtime connection's end from the hub's side, against a peer that takes nothing until the
// hub has let the socket go.
#include "SlowPeer.h"

#include "cloud/QtRealtimeSocket.h"
#include "support/TestSupport.h"

#include <QNetworkProxy>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
// The socket object goes at once; its reading thread stays with the connection until the close is
// over. More waits to go out than the connection holds when the object goes, the close frame behind
// it: the peer, reading only then, receives all of it and the going-away code.
TEST(RealtimeSocketEnd, KeepsTheConnectionOnItsThreadUntilTheCloseIsOver)
{
    SlowPeer peer;
    auto socket =
        std::make_unique<QtRealtimeSocket>([](QWebSocket &s, const QUrl &) { s.setProxy(QNetworkProxy::NoProxy); });
    socket->open(peer.url(), {QStringLiteral("graphql-ws")});
    ASSERT_TRUE(waitUntil([&] { return peer.isOpen(); })) << "the connection never opened";
    peer.send("open");
    EXPECT_EQ(awaitFor(socket->receive(CancelToken())).bytes, "open");

    const QByteArray chunk(1024 * 1024, 'x');
    const qint64 total = SlowPeer::moreThanTheConnectionHolds();
    qint64 sent = 0;
    for (; sent < total; sent += chunk.size())
        socket->sendText(chunk);
    socket.reset();
    peer.startReading();
    ASSERT_TRUE(waitUntil([&] { return peer.disconnected(); })) << "the connection never ended";
    EXPECT_EQ(peer.received(), sent);
    EXPECT_EQ(peer.closeCode(), 1001);
}
} // namespace
