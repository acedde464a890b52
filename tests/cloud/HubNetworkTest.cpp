/*
 * Checks HubNetwork::send against a local HTTP server, and checks how EnvironmentProxyFactory
 * picks and bypasses proxies. Each network test starts a LoopbackHttpServer whose handler writes a
 * raw HTTP answer for every request it receives. The test builds a JSON request with post() and
 * waits for it through send(), which uses the session of LoopbackHttpServer::directNetwork().
 * failureOf() turns a thrown HubNetworkError into its kind, so a test can compare how a request
 * failed. The OwnManager cases instead give send a QNetworkAccessManager that the caller creates
 * and destroys itself.
 */
#include "cloud/HubNetwork.h"
#include "LoopbackHttpServer.h"
#include "cloud/DeadlineError.h"
#include "cloud/EnvironmentProxyFactory.h"
#include "cloud/HubNetworkError.h"
#include "core/HubError.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
// Sets only the URL, the JSON content type and the body; the method is left at the Request
// default, which the first test expects to arrive as POST. The default body "{}" is why the status
// loop expects "echo:{}".
HubNetwork::Request post(const QUrl &url, QByteArray body = "{}")
{
    HubNetwork::Request request;
    request.request.setUrl(url);
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.body = std::move(body);
    return request;
}

// Blocks in awaitFor until the coroutine finishes, so the caller gets a Reply or sees the
// exception the task threw.
HubNetwork::Reply send(HubNetwork::Request request, CancelToken token = {})
{
    return awaitFor(
        HubNetwork::send(LoopbackHttpServer::directNetwork().httpSession(), std::move(request), std::move(token)));
}

// Only HubNetworkError is caught here; any other exception thrown by send propagates out of the
// calling test.
HubNetworkError::Kind failureOf(HubNetwork::Request request)
{
    try {
        send(std::move(request));
    } catch (const HubNetworkError &error) {
        return error.kind();
    }
    // ADD_FAILURE does not return, so a kind is still needed after it.
    ADD_FAILURE() << "the request did not fail";
    return HubNetworkError::Kind::connectionLost;
}

TEST(HubNetwork, AnswerOfAnyStatusReachesTheCallerWithBodyAndHeaders)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const LoopbackHttpServer::Received &request) {
        // The path chooses the status: "/" answers 200, and "/404".mid(1) gives "404", which
        // becomes 404.
        const int status = request.path == "/" ? 200 : request.path.mid(1).toInt();
        socket->write(LoopbackHttpServer::answer(status, "echo:" + request.body, "X-Trace: t1\r\n"));
    });
    const auto ok = send(post(server.url(), "{\"a\":1}"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "echo:{\"a\":1}");
    EXPECT_FALSE(ok.overCap);
    // Headers come back as name/value pairs, so the custom header is found by matching both parts.
    EXPECT_TRUE(std::any_of(ok.headers.begin(), ok.headers.end(),
                            [](const auto &h) { return h.first == "X-Trace" && h.second == "t1"; }));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");

    // Error statuses still arrive as a Reply with their body; none of them throws.
    for (int status : {400, 401, 404, 409, 429, 500, 503}) {
        const auto failed = send(post(server.url(QStringLiteral("/%1").arg(status))));
        EXPECT_EQ(failed.status, status);
        EXPECT_EQ(failed.body, "echo:{}");
    }
}

TEST(HubNetwork, RedirectIsNeverFollowed)
{
    LoopbackHttpServer server([&](QTcpSocket *socket, const LoopbackHttpServer::Received &request) {
        // "/moved/" is 7 characters long, so "/moved/307".mid(7) yields the status 307 that is
        // answered with a Location header.
        if (request.path.startsWith("/moved/"))
            socket->write(LoopbackHttpServer::answer(request.path.mid(7).toInt(), "", "Location: /elsewhere\r\n"));
        else
            socket->write(LoopbackHttpServer::answer(200, "followed"));
    });
    for (int status : {301, 302, 303, 307, 308}) {
        const auto reply = send(post(server.url(QStringLiteral("/moved/%1").arg(status))));
        EXPECT_EQ(reply.status, status);
        // Had a redirect been followed, the body would be "followed" and the server would see a
        // second request.
        EXPECT_NE(reply.body, "followed");
    }
    // Five statuses give exactly five requests; any followed redirect would push the count past
    // five.
    EXPECT_EQ(server.requests().size(), 5);
}

struct CapCase
{
    const char *name;
    qint64 bodyBytes;
    // A value of -1 means no cap, as in the NoCap case.
    qint64 maxBytes;
    // The overCap flag that the reply is expected to carry.
    bool overCap;
};

class BodyCap : public ::testing::TestWithParam<CapCase>
{
};

TEST_P(BodyCap, IsCheckedAsTheBodyArrives)
{
    const CapCase c = GetParam();
    LoopbackHttpServer server([&](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
        socket->write(LoopbackHttpServer::answer(200, QByteArray(c.bodyBytes, 'x')));
    });
    auto request = post(server.url());
    request.maxBytes = c.maxBytes;
    const auto reply = send(request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.overCap, c.overCap);
    if (!c.overCap)
        EXPECT_EQ(reply.body.size(), c.bodyBytes);
    else
        EXPECT_LE(reply.body.size(), c.maxBytes + 1);
}

// A body of 1048576 bytes under a cap of 1048576 is within it, and one byte more is over it. 4 <<
// 20 is 4194304 bytes against a cap of 1024. Zero bytes under a cap of zero is not over, and 3 <<
// 20 bytes with -1 is never capped.
INSTANTIATE_TEST_SUITE_P(HubNetwork, BodyCap,
                         ::testing::Values(CapCase{"ExactlyAtTheCap", 1048576, 1048576, false},
                                           CapCase{"OneByteOver", 1048577, 1048576, true},
                                           CapCase{"FarOver", 4 << 20, 1024, true},
                                           CapCase{"EmptyUnderAnyCap", 0, 0, false},
                                           CapCase{"NoCap", 3 << 20, -1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HubNetwork, BodyPastTheCapIsAbortedWithoutWaitingForTheRest)
{
    // The server announces far more than it sends; only aborting ends the request in time.
    LoopbackHttpServer server([](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
        // Content-Length promises 100000000 bytes but only 2048 follow, so a client that waited
        // for the whole body would hang.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        socket->write(QByteArray(2048, 'x'));
    });
    auto request = post(server.url());
    request.maxBytes = 1024;
    const auto reply = send(request);
    EXPECT_TRUE(reply.overCap);
    // closedByClient() reaching 1 shows that the client itself closed the connection once the cap
    // was passed.
    EXPECT_TRUE(waitUntil([&] { return server.closedByClient() == 1; }));
}

TEST(HubNetwork, DeadlineBoundsTheWholeRequestEvenWhileBytesKeepArriving)
{
    // Writes one byte every 20 ms, so the connection never goes quiet. At that rate the 100000
    // announced bytes would take 2000 seconds, so only a bound on the whole request can end it at
    // 300 ms.
    QTimer trickle;
    QPointer<QTcpSocket> open;
    LoopbackHttpServer server([&](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        open = socket;
        trickle.start(20);
    });
    // The server is the context object, so this slot is disconnected when the server is destroyed;
    // the QPointer becomes null if the socket goes away first.
    QObject::connect(&trickle, &QTimer::timeout, &server, [&] {
        if (open)
            open->write("x");
    });
    auto request = post(server.url());
    request.deadline = std::chrono::milliseconds(300);
    EXPECT_EQ(failureOf(request), HubNetworkError::Kind::timedOut);

    // This handler never answers, so the 200 ms deadline is the only thing that can end the
    // request.
    LoopbackHttpServer silent([](QTcpSocket *, const LoopbackHttpServer::Received &) {});
    request = post(silent.url());
    request.deadline = std::chrono::milliseconds(200);
    try {
        send(request);
        ADD_FAILURE() << "no time-out";
    } catch (const DeadlineError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The request timed out."));
    }
}

TEST(HubNetwork, TransportFailuresAreErrorsNotAnswers)
{
    LoopbackHttpServer dropping([](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
        // The headers promise 100 bytes, but only the 7 bytes of "partial" are sent before the
        // drop.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
        socket->flush();
        LoopbackHttpServer::drop(socket);
    });
    {
        SCOPED_TRACE("a body cut short by the server");
        EXPECT_EQ(failureOf(post(dropping.url())), HubNetworkError::Kind::connectionLost);
    }

    // A port bound and never listened on refuses every connection for as long as it is held; a
    // port given back could be taken by another program's server on the machine meanwhile.
    const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(refusing, 0);
    // Binding to port 0 lets the system choose a free loopback port, and getsockname then reads
    // back which one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // ntohs turns the port from network byte order into the number that goes in the URL.
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)));
    {
        SCOPED_TRACE("a port that refuses the connection");
        EXPECT_EQ(failureOf(post(closed)), HubNetworkError::Kind::cannotConnect);
    }
    ::close(refusing);
}

TEST(HubNetwork, CancellationMidFlightAbortsTheRequest)
{
    CancelSource source;
    // The cancel happens inside the handler, after the request has reached the server and before
    // any answer is written.
    LoopbackHttpServer server([&](QTcpSocket *, const LoopbackHttpServer::Received &) { source.cancel(); });
    EXPECT_THROW(send(post(server.url()), source.token()), CancelledError);
    EXPECT_TRUE(waitUntil([&] { return server.closedByClient() == 1; }));

    // Cancelled before it starts: nothing is sent.
    LoopbackHttpServer untouched([](QTcpSocket *, const LoopbackHttpServer::Received &) {});
    // The same source is already cancelled, so the request must end before it connects at all.
    EXPECT_THROW(send(post(untouched.url()), source.token()), CancelledError);
    EXPECT_EQ(untouched.connections(), 0);
}

// How a request ended, seen by a caller that owns the request's manager.
enum class Ending {
    answer,
    overCap,
    deadline,
    cancelled,
    transport,
};

struct EndingCase
{
    const char *name;
    // Left empty in the Cancellation case, because the test then cancels instead of calling it.
    LoopbackHttpServer::Handler server;
    std::chrono::milliseconds deadline;
    qint64 maxBytes;
    Ending expected;
};

class OwnManager : public ::testing::TestWithParam<EndingCase>
{
};

// The caller's manager goes with the caller as soon as the wait ends, as the preview bridge's does.
// The wait must therefore end from the event loop: ended inside the abort of a deadline, a
// cancellation or the body cap, the caller would destroy the manager under that abort (caught by
// the sanitizers, and a crash with MALLOC_PERTURB_).
TEST_P(OwnManager, MayGoAsSoonAsTheRequestEnds)
{
    const EndingCase c = GetParam();
    CancelSource source;
    LoopbackHttpServer server([&](QTcpSocket *socket, const LoopbackHttpServer::Received &request) {
        // The check comes first so that the empty handler of the Cancellation case is never
        // called.
        if (c.expected == Ending::cancelled)
            source.cancel();
        else
            c.server(socket, request);
    });
    LoopbackHttpServer::directNetwork();
    HubNetwork::Request request = post(server.url());
    request.deadline = c.deadline;
    request.maxBytes = c.maxBytes;
    const auto ending = [](HubNetwork::Request request, CancelToken token) -> QCoro::Task<Ending> {
        // The manager is local to the coroutine and is destroyed right after co_return, so it goes
        // as soon as the wait ends.
        auto manager = std::make_unique<QNetworkAccessManager>();
        manager->setProxy(QNetworkProxy::NoProxy);
        // With auto-delete off, replies are not scheduled for deletion by the manager when they
        // finish.
        manager->setAutoDeleteReplies(false);
        try {
            // Each catch clause below maps one kind of ending; C++ tries handlers in order, so
            // DeadlineError and CancelledError are checked before HubNetworkError.
            const HubNetwork::Reply reply = co_await HubNetwork::send(manager.get(), std::move(request), token);
            co_return reply.overCap ? Ending::overCap : Ending::answer;
        } catch (const DeadlineError &) {
            co_return Ending::deadline;
        } catch (const CancelledError &) {
            co_return Ending::cancelled;
        } catch (const HubNetworkError &) {
            co_return Ending::transport;
        }
    };
    EXPECT_EQ(awaitFor(ending(std::move(request), source.token())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HubNetwork, OwnManager,
    ::testing::Values(
        EndingCase{"Answer",
                   [](QTcpSocket *socket, const auto &) { socket->write(LoopbackHttpServer::answer(200, "ok")); },
                   std::chrono::milliseconds(45000), -1, Ending::answer},
        EndingCase{"Deadline", [](QTcpSocket *, const auto &) {}, std::chrono::milliseconds(100), -1, Ending::deadline},
        EndingCase{"Cancellation", {}, std::chrono::milliseconds(45000), -1, Ending::cancelled},
        EndingCase{"BodyCap",
                   [](QTcpSocket *socket, const auto &) {
                       // Announces far more than it sends, as in the abort test above, so that
                       // only the 1024-byte cap ends the request.
                       socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
                       socket->write(QByteArray(2048, 'x'));
                   },
                   std::chrono::milliseconds(45000), 1024, Ending::overCap},
        EndingCase{"DroppedConnection",
                   [](QTcpSocket *socket, const auto &) {
                       socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
                       socket->flush();
                       LoopbackHttpServer::drop(socket);
                   },
                   std::chrono::milliseconds(45000), -1, Ending::transport}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HubNetwork, NothingIsPersistedBetweenRequests)
{
    // A cookie set by one answer goes back only for the life of the process, and a cacheable
    // answer is fetched again.
    LoopbackHttpServer server([](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
        // max-age=3600 would let a cache serve the second GET and Set-Cookie would store a cookie,
        // yet the server must still see both requests.
        socket->write(LoopbackHttpServer::answer(200, "v", "Cache-Control: max-age=3600\r\nSet-Cookie: s=1\r\n"));
    });
    auto request = post(server.url());
    request.method = "GET";
    send(request);
    send(request);
    ASSERT_EQ(server.requests().size(), 2);
    // The session has no cache installed at all.
    EXPECT_EQ(LoopbackHttpServer::directNetwork().httpSession()->cache(), nullptr);
}

TEST(HubNetwork, TrustVariablesAddToTheSystemAuthorities)
{
    const QList<QSslCertificate> trusted = LoopbackHttpServer::directNetwork().sslConfiguration().caCertificates();
    const QSslCertificate folder(LoopbackHttpServer::kFolderAuthority, QSsl::Pem);
    ASSERT_FALSE(folder.isNull());
    // The folder authority appears exactly once, so it is added without being duplicated.
    EXPECT_EQ(trusted.count(folder), 1);
    // Every system authority is still present, so the trust variables only add to the system list.
    for (const QSslCertificate &system : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(trusted.contains(system));
}

struct BypassCase
{
    const char *name;
    const char *noProxy;
    const char *host;
    bool bypassed;
};

class NoProxy : public ::testing::TestWithParam<BypassCase>
{
};

TEST_P(NoProxy, ListsHostsAndTheirSubdomains)
{
    const BypassCase c = GetParam();
    // The fields appear to be read in the order https proxy, http proxy, proxy for every scheme,
    // and no-proxy list, going by the next test. The https field is set here because the URLs
    // below use https.
    const EnvironmentProxyFactory factory({"http://127.0.0.1:3128", {}, {}, c.noProxy});
    EXPECT_EQ(factory.bypasses(QString::fromUtf8(c.host)), c.bypassed);
    // An IPv6 host has to be written in brackets, as "[::1]", to form a valid URL.
    const QNetworkProxy proxy = factory.proxyFor(QUrl(QStringLiteral("https://%1/x").arg(QString::fromUtf8(c.host))));
    EXPECT_EQ(proxy.type(), c.bypassed ? QNetworkProxy::NoProxy : QNetworkProxy::HttpProxy);
}

INSTANTIATE_TEST_SUITE_P(
    EnvironmentProxyFactory, NoProxy,
    ::testing::Values(
        BypassCase{"Empty", "", "api.tavrilo.example", false}, BypassCase{"Star", "*", "api.tavrilo.example", true},
        BypassCase{"ExactName", "api.tavrilo.example", "api.tavrilo.example", true},
        BypassCase{"DomainWithoutDot", "tavrilo.example", "api.tavrilo.example", true},
        BypassCase{"DomainWithDot", ".tavrilo.example", "api.tavrilo.example", true},
        BypassCase{"DomainWithStar", "*.tavrilo.example", "api.tavrilo.example", true},
        BypassCase{"OnlyWholeLabels", "vrilo.example", "api.tavrilo.example", false},
        BypassCase{"CaseAndTrailingDot", "API.Tavrilo.Example.", "api.tavrilo.example", true},
        BypassCase{"SecondOfAList", "localhost, tavrilo.example", "api.tavrilo.example", true},
        BypassCase{"OtherDomain", "localhost,other.example", "api.tavrilo.example", false},
        BypassCase{"Address", "127.0.0.1", "127.0.0.1", true}, BypassCase{"Subnet", "10.0.0.0/8", "10.2.3.4", true},
        BypassCase{"OutsideSubnet", "10.0.0.0/8", "11.2.3.4", false}, BypassCase{"IPv6", "::1", "[::1]", true},
        BypassCase{"NameDoesNotListAddress", "example", "127.0.0.1", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EnvironmentProxyFactory, PicksTheVariableOfTheScheme)
{
    const EnvironmentProxyFactory factory({"secure:8443", "http://plain:3128", "socks5h://any:1080", {}});
    const QNetworkProxy https = factory.proxyFor(QUrl(QStringLiteral("https://api.tavrilo.example/")));
    EXPECT_EQ(https.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(https.hostName(), QStringLiteral("secure"));
    EXPECT_EQ(https.port(), 8443);
    // WebSockets over TLS take the https proxy; Qt's own factory leaves them unproxied.
    EXPECT_EQ(factory.proxyFor(QUrl(QStringLiteral("wss://rt.tavrilo.example/realtime"))).hostName(),
              QStringLiteral("secure"));
    EXPECT_EQ(factory.proxyFor(QUrl(QStringLiteral("http://x.example/"))).hostName(), QStringLiteral("plain"));
    const QNetworkProxy other = factory.proxyFor(QUrl(QStringLiteral("ftp://x.example/")));
    // ftp has no field of its own, so it falls to the field for every scheme.
    EXPECT_EQ(other.type(), QNetworkProxy::Socks5Proxy);

    // With only the field for every scheme set, https uses it too.
    const EnvironmentProxyFactory fallback({{}, {}, "http://all:1", {}});
    EXPECT_EQ(fallback.proxyFor(QUrl(QStringLiteral("https://api.tavrilo.example/"))).hostName(),
              QStringLiteral("all"));
    const EnvironmentProxyFactory none({{}, {}, {}, {}});
    EXPECT_EQ(none.proxyFor(QUrl(QStringLiteral("https://api.tavrilo.example/"))).type(), QNetworkProxy::NoProxy);
    const EnvironmentProxyFactory unusable({"ftp://odd:21", {}, {}, {}});
    EXPECT_EQ(unusable.proxyFor(QUrl(QStringLiteral("https://api.tavrilo.example/"))).type(), QNetworkProxy::NoProxy);
}
} // namespace
