/*
 * Tests the realtime subscription against a scripted fake platform. A fake socket records the URL,
 * sub-protocols and every message the subscription sends, and answers each one at once from the
 * platform's script, while tests push messages or failures into it. The fixture builds the
 * subscription with options whose socket factory, handshake timeout and back-off sleep lead back
 * to the fixture. It connects with a token renewer and a frame handler whose behaviour fixture
 * flags switch. Handed frames and batch events are recorded in order, so tests check ordering,
 * deduplication, back-off, reconnection and stopping. Tests await `connect()` before driving the
 * socket, then poll with `waitUntil` for the effects.
 */
#include "ChunkSupport.h"

#include "cloud/DeadlineError.h"
#include "cloud/RealtimeProtocol.h"
#include "cloud/RealtimeSubscription.h"
#include "core/HubError.h"
#include "core/async/Sleep.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
// The platform's side of the realtime sockets the subscription opens, scripted per test.
class FakePlatform
{
public:
    // Accept answers "connection_init" with "connection_ack" and "start" with "start_ack". Refuse
    // acknowledges the init but answers the start with an "error". Silent answers neither, which
    // leaves the handshake to its timeout.
    enum class Handshake { Accept, Refuse, Silent };

    // Answers come from inside `sendText`, so the platform's reply is already queued in the
    // socket's inherited inbox by the time the subscription's send returns.
    class Socket : public RealtimeSocket
    {
    public:
        explicit Socket(FakePlatform &platform) : m_platform(platform) {}

        void open(const QUrl &url, const QStringList &subprotocols) override
        {
            this->url = url;
            this->subprotocols = subprotocols;
        }
        // Once cancelled, the socket refuses to send, as a closed connection does. Otherwise the
        // text must be JSON, because it is parsed before it is recorded and answered.
        void sendText(const QByteArray &utf8) override
        {
            if (cancelledWith)
                throw HubError(QStringLiteral("The realtime connection is closed."));
            sent.push_back(json::parse(utf8));
            m_platform.answer(*this, sent.back());
        }
        // Only the first close code is kept, so later cancels cannot overwrite it, and 0 still
        // means "never cancelled". Failing the inbox with a cancellation ends any receive that is
        // waiting on it.
        void cancel(int closeCode) override
        {
            if (!cancelledWith)
                cancelledWith = closeCode;
            m_inbox.fail(std::make_exception_ptr(CancelledError()));
        }

        // A delivered message goes in as serialised text. `deliverBytes` takes raw bytes and a
        // binary flag, for oversize, non-JSON or binary messages.
        void deliver(const Json &message) { m_inbox.push({json::dump(message)}); }
        void deliverBytes(QByteArray bytes, bool binary) { m_inbox.push({std::move(bytes), binary}); }
        // Seen by the subscription as a lost connection: its transport message reads
        // "Reconnecting: The realtime connection was lost."
        void drop()
        {
            m_inbox.fail(std::make_exception_ptr(HubError(QStringLiteral("The realtime connection was lost."))));
        }

        QUrl url;
        QStringList subprotocols;
        std::vector<Json> sent;
        int cancelledWith = 0;

    private:
        FakePlatform &m_platform;
    };

    // Every socket the factory makes is kept, so tests count connections by `sockets.size()` and
    // inspect the cancelled ones afterwards.
    std::shared_ptr<RealtimeSocket> make()
    {
        sockets.push_back(std::make_shared<Socket>(*this));
        return sockets.back();
    }
    Socket &last() { return *sockets.back(); }

    // The token a socket's header sub-protocol carries.
    static std::string tokenOf(const Socket &socket)
    {
        // The second sub-protocol is "header-" followed by base64url JSON; `mid(7)` drops those
        // seven characters before decoding.
        const QByteArray encoded = socket.subprotocols.value(1).mid(7).toLatin1();
        return json::parse(QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding)).at("Authorization");
    }

    Handshake handshake = Handshake::Accept;
    // The payload of "connection_ack" (none when null).
    Json ackPayload;
    // Messages the platform sends before its answer to the start message.
    std::vector<Json> beforeStartAck;
    std::vector<std::shared_ptr<Socket>> sockets;

private:
    // Order matters here. The ack is delivered on init. On start, the queued early messages come
    // first and then the verdict. `std::exchange` empties the early list, so only the first start
    // after a test sets it sees those messages.
    void answer(Socket &socket, const Json &message)
    {
        const auto type = message.at("type").get<std::string>();
        if (type == "connection_init" && handshake != Handshake::Silent) {
            Json ack{{"type", "connection_ack"}};
            if (!ackPayload.is_null())
                ack["payload"] = ackPayload;
            socket.deliver(ack);
        }
        if (type != "start")
            return;
        for (const auto &early : std::exchange(beforeStartAck, {}))
            socket.deliver(early);
        if (handshake == Handshake::Accept)
            socket.deliver({{"type", "start_ack"}, {"id", message.at("id")}});
        else if (handshake == Handshake::Refuse)
            socket.deliver({{"type", "error"}});
    }
};

// The shape the subscription unwraps: `payload.data.onSessionFrame` holds the frame itself.
Json data(Json frame)
{
    return Json{{"type", "data"}, {"payload", {{"data", {{"onSessionFrame", std::move(frame)}}}}}};
}

HubConfiguration configuration(QString tenant = QStringLiteral("tenant-1"))
{
    HubEnvironment environment{
        {QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("test")},
        {QStringLiteral("TAVRILO_PLATFORM_GRAPHQL_URL"), QStringLiteral("https://api.tavrilo.example/graphql")}};
    HubConfiguration result(environment);
    result.graphQLEndpoint = QUrl(QStringLiteral("https://api.example.test:8443/graphql"));
    result.tenantID = tenant;
    return result;
}

// A subscription on the fake platform whose back-off waits are recorded and skipped, unless the
// test holds them.
class SubscriptionFixture : public ::testing::Test
{
protected:
    // Tests that need other spans or gaps replace this subscription with one built from their own
    // options.
    SubscriptionFixture() { subscription = std::make_unique<RealtimeSubscription>(options()); }

    RealtimeSubscription::Options options()
    {
        RealtimeSubscription::Options options;
        options.socketFactory = [this] { return platform.make(); };
        // Short, so that a Silent platform fails the handshake within a fifth of a second.
        options.handshakeTimeout = std::chrono::milliseconds(200);
        // Each requested back-off is recorded and then skipped (0 ms), or held for an hour when
        // `holdBackoff` is set. The wait takes the subscription's token, so a disconnect ends a
        // held wait at once.
        options.sleep = [this](std::chrono::milliseconds delay, CancelToken token) -> QCoro::Task<void> {
            delays.push_back(delay);
            co_await sleepFor(holdBackoff ? std::chrono::milliseconds(3600000) : std::chrono::milliseconds(0), token);
        };
        return options;
    }

    // A batch that writes its life into the trail, beside the frames handled within it.
    class TrailBatch : public RealtimeSubscription::Batch
    {
    public:
        // The constructor writes "open" and the destructor "close". The trail therefore shows when
        // a batch is created and when it is destroyed, beside "finish".
        explicit TrailBatch(SubscriptionFixture &fixture) : m_fixture(fixture) { m_fixture.trail.push_back("open"); }
        ~TrailBatch() override { m_fixture.trail.push_back("close"); }
        QCoro::Task<void> finish() override
        {
            m_fixture.trail.push_back("finish");
            // `std::exchange` clears the flag, so only one finish fails.
            if (std::exchange(m_fixture.failFinish, false))
                throw HubError(QStringLiteral("The batch could not be finished."));
            co_return;
        }

    private:
        SubscriptionFixture &m_fixture;
    };

    QCoro::Task<void> connect(HubConfiguration config = configuration())
    {
        // The first token is "token-0". Each renewal returns "token-N", where N counts the
        // requests, so the first reconnection presents "token-1".
        return subscription->connect(
            std::move(config), QStringLiteral("token-0"), QStringLiteral("prj-1"),
            [this](CancelToken token) -> QCoro::Task<QString> {
                // Counted before the refusal or hold, so a refused or held renewal is still seen
                // by the tests.
                tokenRequests += 1;
                if (refuseToken)
                    throw HubError(QStringLiteral("Sign in again."));
                if (holdTokenRenewal)
                    co_await sleepFor(std::chrono::hours(1), token);
                co_return QStringLiteral("token-%1").arg(tokenRequests);
            },
            [this](Json frame, CancelToken token) -> QCoro::Task<void> {
                // Frames with a "seq" go into the trail as "f<seq>". Synthetic frames go in by
                // their kind, for example "transport_error".
                frames.push_back(frame);
                trail.push_back(frame.contains("seq") ? "f" + std::to_string(frame.at("seq").get<qint64>())
                                                      : frame.value("kind", std::string()));
                // A zero-delay timer runs only when the event loop gets a turn, so where "loop"
                // lands in the trail shows when the receive task gave the thread back.
                if (markLoopAfterFirstFrame && frames.size() == 1)
                    QTimer::singleShot(0, [this] { trail.push_back("loop"); });
                if (busyHandler.count() > 0) {
                    QElapsedTimer busy;
                    busy.start();
                    // Busy-waiting holds the thread without returning to the event loop, unlike a
                    // sleep.
                    while (!busy.hasExpired(busyHandler.count())) {
                    }
                }
                // Only the first frame waits. Releasing it cancels the wait, and that cancellation
                // is swallowed, so the handler then returns normally.
                if (holdHandler && frames.size() == 1) {
                    try {
                        co_await sleepFor(std::chrono::hours(1), releaseHandler.token());
                    } catch (const CancelledError &) {
                    }
                }
                // A long handler, as a project call is, that ends when the subscription stops.
                if (holdHandlerUntilStopped && frame.value("kind", "") != "transport_error") {
                    try {
                        co_await sleepFor(std::chrono::hours(1), token);
                    } catch (const CancelledError &) {
                        // Records that the subscription's token ended the handler, then rethrows
                        // so the cancellation still reaches the subscription.
                        handlerStopped = true;
                        throw;
                    }
                }
                // The "transport_error" check keeps the synthetic frame from using up the one
                // failure meant for a real frame.
                if (failHandler && frame.value("kind", "") != "transport_error") {
                    failHandler = false;
                    throw HubError(QStringLiteral("The frame could not be handled."));
                }
                co_return;
            },
            batches ? RealtimeSubscription::BatchScope([this] { return std::make_unique<TrailBatch>(*this); })
                    : RealtimeSubscription::BatchScope());
    }

    // The handshake of socket `count` has been answered with "start_ack": what is delivered now
    // is streamed.
    bool waitForStreaming(std::size_t count)
    {
        // `sent.size() >= 2` means "connection_init" and "start" went out. Because the fake
        // answers inside `sendText`, "start_ack" is then already queued. The size check is exact,
        // so it waits for that particular socket.
        return waitUntil([&] { return platform.sockets.size() == count && platform.last().sent.size() >= 2; });
    }

    // The subscription reports connection failures as frames of kind "transport_error" with the
    // sentence in `payload.message`.
    std::vector<std::string> transportMessages() const
    {
        std::vector<std::string> result;
        for (const auto &frame : frames)
            if (frame.value("kind", "") == "transport_error")
                result.push_back(frame.at("payload").at("message"));
        return result;
    }

    // Synthetic frames carry no "seq", so only platform frames appear here, in the order they were
    // handled.
    std::vector<qint64> seqs() const
    {
        std::vector<qint64> result;
        for (const auto &frame : frames)
            if (frame.contains("seq"))
                result.push_back(frame.at("seq").get<qint64>());
        return result;
    }

    // Declared before `subscription`, so the platform and its sockets outlive the subscription
    // when the fixture is torn down.
    FakePlatform platform;
    std::unique_ptr<RealtimeSubscription> subscription;
    std::vector<Json> frames;
    std::vector<std::chrono::milliseconds> delays;
    bool holdBackoff = false;
    bool refuseToken = false;
    bool failHandler = false;
    // The handler waits on the first frame until released, as it does for a long project call.
    bool holdHandler = false;
    CancelSource releaseHandler;
    bool holdHandlerUntilStopped = false;
    bool handlerStopped = false;
    bool holdTokenRenewal = false;
    // Both the source of the "token-N" numbering and the count that shows whether a renewal was
    // asked for.
    int tokenRequests = 0;
    // Batches are opened, and the frames and batches are written into the trail in order.
    bool batches = false;
    std::vector<std::string> trail;
    bool failFinish = false;
    // The handler keeps the thread busy this long for each frame, without returning to the loop.
    std::chrono::milliseconds busyHandler{0};
    // The first frame's handler asks the event loop to write "loop" into the trail on its next turn.
    bool markLoopAfterFirstFrame = false;
};

// Turns a task's failure into its sentence, so a case compares text. A task that succeeds yields
// "(no error)".
QString errorOf(QCoro::Task<void> task)
{
    try {
        awaitFor(std::move(task));
    } catch (const std::exception &e) {
        return errorDescription(e);
    }
    return QStringLiteral("(no error)");
}

TEST_F(SubscriptionFixture, HandshakeOffersBothSubprotocolsAndStartsTheSubscription)
{
    // Sent after "start" and before "start_ack": a keep-alive, a frame, and a second
    // acknowledgement that makes the subscription send its start again.
    platform.beforeStartAck = {{{"type", "ka"}}, data(chunks::frame(1)), {{"type", "connection_ack"}}};
    awaitFor(connect());
    auto &socket = platform.last();
    EXPECT_EQ(socket.url.toString(), "wss://api.example.test:8443/graphql/realtime");
    ASSERT_EQ(socket.subprotocols.size(), 2);
    EXPECT_EQ(socket.subprotocols[0], "graphql-ws");
    // The initial token travels in the header sub-protocol.
    EXPECT_EQ(FakePlatform::tokenOf(socket), "token-0");
    const QByteArray header = socket.subprotocols[1].mid(7).toLatin1();
    EXPECT_EQ(json::parse(QByteArray::fromBase64(header, QByteArray::Base64UrlEncoding)).at("host"),
              "api.example.test");

    // connection_init, the start, and the start again for the repeated acknowledgement.
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[0], (Json{{"type", "connection_init"}}));
    EXPECT_EQ(socket.sent[1].at("type"), "start");
    // The start message's id is the subscription's own id.
    EXPECT_EQ(socket.sent[1].at("id").get<std::string>(), subscription->subscriptionID().toStdString());
    EXPECT_EQ(socket.sent[1].at("payload").at("extensions").at("authorization").at("Authorization"), "token-0");
    // The repeated start is byte-for-byte the first. Since the early messages were used up, it is
    // answered by "start_ack" alone.
    EXPECT_EQ(socket.sent[2], socket.sent[1]);

    // The frame that came before "start_ack" belonged to the handshake and is not delivered.
    socket.deliver(data(chunks::frame(2)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    EXPECT_EQ(seqs(), (std::vector<qint64>{2}));
    // The second "start_ack", answering the repeated start, came after the handshake.
    EXPECT_EQ(subscription->counters().observedMessages, 2);
}

TEST_F(SubscriptionFixture, EmptyTenantStopsTheRunningSubscriptionAndOpensNothing)
{
    // A second connect first stops what is running. Here the stop happens even though the new
    // connect is then refused before any socket opens.
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return subscription->counters().acceptedFrames == 1; }));
    // A handle to the receive task, taken before the stop, so its end can be observed afterwards.
    auto receiver = subscription->receiver();

    EXPECT_EQ(errorOf(connect(configuration(QString()))), "Select an authenticated workspace.");
    EXPECT_EQ(platform.sockets.size(), 1u);
    EXPECT_EQ(platform.last().cancelledWith, 1001);
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    // The counters read zero after the refused connect, although one frame had been accepted
    // before it.
    EXPECT_EQ(subscription->counters().acceptedFrames, 0);
    EXPECT_EQ(subscription->counters().observedMessages, 0);
}

TEST_F(SubscriptionFixture, EndpointWithoutHostIsRefused)
{
    auto config = configuration();
    // A file URL has no host, so no realtime URL can be made. It is refused with the same sentence
    // and no socket is opened.
    config.graphQLEndpoint = QUrl(QStringLiteral("file:///graphql"));
    EXPECT_EQ(errorOf(connect(config)), "Select an authenticated workspace.");
    EXPECT_TRUE(platform.sockets.empty());
}

TEST_F(SubscriptionFixture, RefusedHandshakeFailsTheConnect)
{
    // The platform acknowledges the init but answers the start with an "error".
    platform.handshake = FakePlatform::Handshake::Refuse;
    EXPECT_EQ(errorOf(connect()), "Realtime subscription refused.");
    // 1001 is the going-away close code the subscription uses on every socket it ends in these
    // tests.
    EXPECT_EQ(platform.last().cancelledWith, 1001);
    // No receive task was started, so the handle is invalid.
    EXPECT_FALSE(subscription->receiver().isValid());
}

TEST_F(SubscriptionFixture, SilentPlatformIsCutOffByTheWatchdogWithADeadlineNotACancellation)
{
    platform.handshake = FakePlatform::Handshake::Silent;
    // After the 200 ms handshake timeout the connect fails with a deadline, not a cancellation;
    // the second attempt checks the sentence.
    EXPECT_THROW(awaitFor(connect()), DeadlineError);
    EXPECT_EQ(errorOf(connect()), "The request timed out.");
    EXPECT_EQ(platform.last().cancelledWith, 1001);
    EXPECT_EQ(subscription->state(), RealtimeSubscription::Stopped);
}

TEST_F(SubscriptionFixture, StateFollowsHandshakesFailuresAndTheStop)
{
    std::vector<RealtimeSubscription::State> states;
    // The subscription outlives this body and announces its stop when the fixture ends it.
    QObject recording;
    // `recording` is the connection's context, so the lambda is disconnected when it leaves scope,
    // before the fixture destroys the subscription.
    QObject::connect(subscription.get(), &RealtimeSubscription::stateChanged, &recording,
                     [&] { states.push_back(subscription->state()); });
    using S = RealtimeSubscription;
    EXPECT_EQ(subscription->state(), S::Stopped);

    platform.handshake = FakePlatform::Handshake::Refuse;
    EXPECT_EQ(errorOf(connect()), "Realtime subscription refused.");
    EXPECT_EQ(states, (std::vector<S::State>{S::Connecting, S::Stopped}));

    states.clear();
    platform.handshake = FakePlatform::Handshake::Accept;
    // Held back-off keeps the subscription in WaitingToReconnect long enough to observe it and
    // stop it there.
    holdBackoff = true;
    awaitFor(connect());
    EXPECT_EQ(states, (std::vector<S::State>{S::Connecting, S::Streaming}));
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 1; }));
    EXPECT_EQ(subscription->state(), S::WaitingToReconnect);
    subscription->disconnect();
    EXPECT_EQ(states, (std::vector<S::State>{S::Connecting, S::Streaming, S::WaitingToReconnect, S::Stopped}));

    states.clear();
    // With back-off skipped, a drop runs straight through the wait into a fresh handshake: five
    // states in all.
    holdBackoff = false;
    awaitFor(connect());
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return states.size() == 5; }));
    EXPECT_EQ(states,
              (std::vector<S::State>{S::Connecting, S::Streaming, S::WaitingToReconnect, S::Connecting, S::Streaming}));
}

// A half-open connection delivers nothing at all, keep-alives included.
TEST_F(SubscriptionFixture, SilenceLongerThanTheConnectionTimeoutIsADrop)
{
    // The acknowledgement sets the connection timeout to 30 ms. After frame 1 nothing arrives, so
    // the silence counts as a drop.
    platform.ackPayload = {{"connectionTimeoutMs", 30}};
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return platform.sockets.size() >= 2 && platform.sockets[1]->sent.size() >= 2; }));
    subscription->disconnect();
    EXPECT_EQ(seqs(), (std::vector<qint64>{1}));
    const auto messages = transportMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Reconnecting: " + RealtimeSubscription::silenceSentence().toStdString());
    EXPECT_EQ(platform.sockets[0]->cancelledWith, 1001);
    // The first back-off of a run of failures is 2 s, recorded here and not actually waited.
    EXPECT_EQ(delays[0], std::chrono::seconds(2));
    // The back-off ends in a fresh handshake with a fresh token, as after any drop.
    EXPECT_EQ(FakePlatform::tokenOf(*platform.sockets[1]), "token-1");
}

TEST_F(SubscriptionFixture, DisconnectCancelsALongHandlerAndATokenRenewal)
{
    // The handler waits on the subscription's token, so only the disconnect can end it.
    holdHandlerUntilStopped = true;
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    auto receiver = subscription->receiver();
    subscription->disconnect();
    ASSERT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    EXPECT_TRUE(handlerStopped);

    holdHandlerUntilStopped = false;
    // The drop leads to a token renewal that hangs for an hour. The disconnect must end it, and no
    // third socket may be opened.
    holdTokenRenewal = true;
    awaitFor(connect());
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return tokenRequests == 1; }));
    receiver = subscription->receiver();
    subscription->disconnect();
    ASSERT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    EXPECT_EQ(platform.sockets.size(), 2u);
}

TEST_F(SubscriptionFixture, FramesArriveInOrderOnceWithRejectsCounted)
{
    awaitFor(connect());
    auto &socket = platform.last();
    // Twelve messages follow. The keep-alive counts as observed but is no delivery. The duplicate,
    // the two foreign frames and the repeated chunks reach the handler nothing. The chunked frame
    // is delivered once, when its last missing part arrives.
    socket.deliver(data(chunks::frame(1)));
    socket.deliver({{"type", "ka"}});
    socket.deliver(data(chunks::frame(1)));
    socket.deliver(data(chunks::frame(2, "message", 4, "turn-1", "prj-other")));
    socket.deliver(data(chunks::frame(3, "message", 4, "turn-1", "prj-1", "tenant-other")));
    const Json whole = chunks::frame(4, "message", 30000);
    // With 30000 bytes the frame is split into the three parts used below, sent out of order and
    // repeated.
    auto parts = chunks::split(whole, "c4");
    socket.deliver(data(parts[2]));
    socket.deliver(data(parts[0]));
    socket.deliver(data(parts[0]));
    socket.deliver(data(parts[1]));
    socket.deliver(data(parts[1]));
    // The message is binary but holds JSON, and is accepted like text.
    socket.deliverBytes(json::dump(data(chunks::frame(5))), true);
    socket.deliver(data(chunks::frame(6)));
    ASSERT_TRUE(waitUntil([&] { return subscription->counters().observedMessages == 12; }));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 4, 5, 6}));
    EXPECT_EQ(frames[1], whole);
    const auto &counters = subscription->counters();
    // Eleven deliveries: every message but the keep-alive. Four accepted frames: 1, 4, 5 and 6.
    // Two rejected identities: the other session and the other tenant.
    EXPECT_EQ(counters.observedDeliveries, 11);
    EXPECT_EQ(counters.acceptedFrames, 4);
    EXPECT_EQ(counters.rejectedIdentities, 2);
    EXPECT_EQ(counters.reconnects, 0);
    EXPECT_EQ(platform.sockets.size(), 1u);
}

struct FailureCase
{
    const char *name;
    // Applied to the streaming socket, then the transport message the subscription should report
    // for it.
    std::function<void(FakePlatform::Socket &)> fault;
    const char *message;
};

class SubscriptionFailure : public SubscriptionFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SubscriptionFailure, ReconnectsWithAFreshTokenAndGoesOnWithoutDuplicates)
{
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    GetParam().fault(platform.last());
    // One reconnection means a second socket. The first socket is closed with 1001.
    ASSERT_TRUE(waitUntil([&] { return platform.sockets.size() == 2 && subscription->counters().reconnects == 1; }));
    EXPECT_EQ(platform.sockets[0]->cancelledWith, 1001);
    EXPECT_EQ(transportMessages(), (std::vector<std::string>{GetParam().message}));
    // The synthetic report names the session and tenant, but carries none of the platform's frame
    // fields.
    const Json &synthetic = frames.back();
    EXPECT_EQ(synthetic.at("sessionId"), "prj-1");
    EXPECT_EQ(synthetic.at("tenantId"), "tenant-1");
    EXPECT_FALSE(synthetic.contains("seq") || synthetic.contains("turnId") || synthetic.contains("v"));
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)}));
    EXPECT_EQ(FakePlatform::tokenOf(platform.last()), "token-1");

    // The platform resends what it had sent; only the new frame is handed on.
    ASSERT_TRUE(waitForStreaming(2));
    // The intake remembers frame 1 across the reconnection, so the resent copy is dropped and only
    // frame 2 is new.
    platform.last().deliver(data(chunks::frame(1)));
    platform.last().deliver(data(chunks::frame(2)));
    ASSERT_TRUE(waitUntil([&] { return subscription->counters().observedMessages >= 3; }));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubscriptionFailure,
    ::testing::Values(
        FailureCase{"ErrorMessage",
                    [](auto &s) {
                        // An "error" message while streaming fails the connection.
                        s.deliver({{"type", "error"}});
                    },
                    "Reconnecting: Realtime delivery failed."},
        FailureCase{"DroppedConnection", [](auto &s) { s.drop(); }, "Reconnecting: The realtime connection was lost."},
        FailureCase{"OversizeMessage",
                    [](auto &s) { s.deliverBytes(QByteArray(realtime::kMaxMessageBytes + 1, ' '), false); },
                    "Reconnecting: Invalid realtime frame."},
        FailureCase{"NotJson", [](auto &s) { s.deliverBytes("{", true); },
                    "Reconnecting: The data couldn't be read because it isn't in the correct format."},
        FailureCase{"PayloadTextNotJson",
                    [](auto &s) {
                        // A string payload must hold JSON. This one does not, so reading it fails
                        // the connection.
                        auto frame = chunks::frame(7);
                        frame["payload"] = "not json";
                        s.deliver(data(frame));
                    },
                    "Reconnecting: The data couldn't be read because it isn't in the correct format."},
        // Read on the reader's thread, the rebuilt frame's failure is the connection's all the same.
        FailureCase{"RebuiltFrameNotJson",
                    [](auto &s) {
                        for (const Json &chunk : chunks::split(chunks::frame(7), QByteArray(100, '{'), "x"))
                            s.deliver(data(chunk));
                    },
                    "Reconnecting: The data couldn't be read because it isn't in the correct format."},
        FailureCase{"ReassemblyError",
                    [](auto &s) {
                        // Reassembly refuses the changed encoding, and the chunk error fails the
                        // connection.
                        auto chunk = chunks::split(chunks::frame(7), "x")[0];
                        chunk["payload"]["encoding"] = "hex";
                        s.deliver(data(chunk));
                    },
                    "Reconnecting: Invalid AppSync frame chunk."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SubscriptionFixture, HandlerFailureReconnectsAndTheFrameIsDeliveredAgain)
{
    awaitFor(connect());
    // Set after connect, so the first real frame's handler fails once.
    failHandler = true;
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitForStreaming(2));
    EXPECT_EQ(transportMessages(), (std::vector<std::string>{"Reconnecting: The frame could not be handled."}));
    // The failed frame's key was never recorded, so the resent frame 1 is handled again. The three
    // frames are f1, the transport error and f1.
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 3; }));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 1}));
}

TEST_F(SubscriptionFixture, InboxOverflowDeliversWhatWasQueuedAndReconnects)
{
    // The first frame's handler is held, so everything after it waits in the inbox.
    holdHandler = true;
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    // One more than the inbox holds arrives while the handler is busy.
    for (qint64 seq = 2; seq <= RealtimeInbox::kDefaultMaxMessages + 2; ++seq)
        platform.last().deliver(data(chunks::frame(seq)));
    // After the release, the M queued frames are still handed over before the overflow fails the
    // connection, so M+1 frames in all end with seq M+1.
    releaseHandler.cancel();
    ASSERT_TRUE(waitUntil([&] { return platform.sockets.size() == 2; }));
    const auto delivered = seqs();
    ASSERT_EQ(delivered.size(), std::size_t(RealtimeInbox::kDefaultMaxMessages + 1));
    EXPECT_EQ(delivered.back(), RealtimeInbox::kDefaultMaxMessages + 1);
    EXPECT_EQ(transportMessages(),
              (std::vector<std::string>{"Reconnecting: " + RealtimeInbox::overflowSentence().toStdString()}));
}

using Trail = std::vector<std::string>;

// Frames that wait together are handled in one batch, which is finished and ends before the task
// waits for more; what is no frame (a keep-alive, another session's frame) does not split it.
// The span is long here: on a loaded machine the three frames can take longer than a screen frame.
TEST_F(SubscriptionFixture, FramesWaitingTogetherAreOneBatchFinishedBeforeTheNextWait)
{
    RealtimeSubscription::Options longSpan = options();
    // An hour-long span, so only the waiting for more frames can end a batch here.
    longSpan.batchSpan = std::chrono::hours(1);
    subscription = std::make_unique<RealtimeSubscription>(longSpan);
    batches = true;
    awaitFor(connect());
    auto &socket = platform.last();
    socket.deliver(data(chunks::frame(1)));
    socket.deliver({{"type", "ka"}});
    socket.deliver(data(chunks::frame(2, "message", 4, "turn-1", "prj-other")));
    socket.deliver(data(chunks::frame(3)));
    // The keep-alive and the other session's frame leave no trace, so one batch holds f1 and f3.
    ASSERT_TRUE(waitUntil([&] { return trail.size() == 5; }));
    EXPECT_EQ(trail, (Trail{"open", "f1", "f3", "finish", "close"}));
    // Delivered after the first batch ended, so it opens a batch of its own.
    socket.deliver(data(chunks::frame(4)));
    ASSERT_TRUE(waitUntil([&] { return trail.size() == 9; }));
    EXPECT_EQ(Trail(trail.begin() + 5, trail.end()), (Trail{"open", "f4", "finish", "close"}));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 3, 4}));
}

// A frame that comes soon after a batch ended opens the next one, which waits out the gap for more
// before it ends: a frame arriving meanwhile joins it. (The gap is long here, so that a loaded
// machine delivers the second frame well within it.)
TEST_F(SubscriptionFixture, ABatchSoonAfterTheLastWaitsForMoreWithinTheGap)
{
    RealtimeSubscription::Options longGap = options();
    longGap.batchSpan = std::chrono::hours(1);
    // The first batch ends almost at once, so frame 2 arrives within the gap. Its batch then waits
    // up to 2 s, and frame 3 joins it.
    longGap.batchGap = std::chrono::seconds(2);
    subscription = std::make_unique<RealtimeSubscription>(longGap);
    batches = true;
    awaitFor(connect());
    auto &socket = platform.last();
    socket.deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return trail.size() == 4; })) << "the first batch's end";
    socket.deliver(data(chunks::frame(2)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; })) << "the second frame";
    socket.deliver(data(chunks::frame(3)));
    ASSERT_TRUE(waitUntil([&] { return trail.size() == 9; }, std::chrono::seconds(10))) << "the second batch's end";
    EXPECT_EQ(trail, (Trail{"open", "f1", "finish", "close", "open", "f2", "f3", "finish", "close"}));
}

// A batch lasts its span at most; then the event loop has its turn before the next one opens.
// Without batches the event loop has its turn after the span all the same, though the handler
// never waits and frames keep waiting: otherwise the task kept it for as long as the platform sent.
struct SpanCase
{
    const char *name;
    bool batches;
    Trail trail;
};

class SubscriptionSpan : public SubscriptionFixture, public ::testing::WithParamInterface<SpanCase>
{
};

TEST_P(SubscriptionSpan, TheEventLoopRunsOnceTheSpanHasPassed)
{
    RealtimeSubscription::Options shortSpan = options();
    // A 1 ms span against a 3 ms busy handler means the span has passed after every frame.
    shortSpan.batchSpan = std::chrono::milliseconds(1);
    subscription = std::make_unique<RealtimeSubscription>(shortSpan);
    batches = GetParam().batches;
    busyHandler = std::chrono::milliseconds(3);
    markLoopAfterFirstFrame = true;
    awaitFor(connect());
    auto &socket = platform.last();
    for (qint64 seq = 1; seq <= 3; ++seq)
        socket.deliver(data(chunks::frame(seq)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 3 && trail.size() == GetParam().trail.size(); }));
    EXPECT_EQ(trail, GetParam().trail);
}

// With batches, the loop runs once the first batch has closed, before the next opens. Without them
// it runs after f1. Its timer was queued only once, so f2 and f3 follow without another "loop".
INSTANTIATE_TEST_SUITE_P(Table, SubscriptionSpan,
                         ::testing::Values(SpanCase{"Batches",
                                                    true,
                                                    {"open", "f1", "finish", "close", "loop", "open", "f2", "finish",
                                                     "close", "open", "f3", "finish", "close"}},
                                           SpanCase{"NoBatches", false, {"f1", "loop", "f2", "f3"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A failure ends the batch: it is finished before the "transport_error" frame, which is handed over
// outside any batch; a batch whose end fails fails the connection.
TEST_F(SubscriptionFixture, AFailureFinishesTheBatchBeforeTheTransportErrorFrame)
{
    batches = true;
    awaitFor(connect());
    // The first batch's frame fails. The batch is finished and closed before the synthetic frame,
    // which opens no batch.
    failHandler = true;
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitForStreaming(2));
    EXPECT_EQ(trail, (Trail{"open", "f1", "finish", "close", "transport_error"}));

    trail.clear();
    // Now the handler succeeds but finishing the batch fails. That counts as the connection's
    // failure, the second reconnection in this test.
    failFinish = true;
    platform.last().deliver(data(chunks::frame(2)));
    ASSERT_TRUE(waitForStreaming(3));
    EXPECT_EQ(trail, (Trail{"open", "f2", "finish", "close", "transport_error"}));
    EXPECT_EQ(transportMessages().back(), "Reconnecting: The batch could not be finished.");
    EXPECT_EQ(subscription->counters().reconnects, 2);
}

// A stop while a frame is being handled finishes its batch before the task ends.
TEST_F(SubscriptionFixture, AStopFinishesTheBatchBeforeTheTaskEnds)
{
    batches = true;
    holdHandlerUntilStopped = true;
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(1)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    // Copied before the stop, so the end of the task can be watched.
    const Job receiver = subscription->receiver();
    subscription->disconnect();
    ASSERT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    EXPECT_TRUE(handlerStopped);
    // The batch still finishes and closes, although its handler was cancelled.
    EXPECT_EQ(trail, (Trail{"open", "f1", "finish", "close"}));
}

TEST_F(SubscriptionFixture, FailuresInARowWaitLongerEachTime)
{
    awaitFor(connect());
    // Set after the first connect, so every handshake after the drop is refused and the failures
    // come in a row.
    platform.handshake = FakePlatform::Handshake::Refuse;
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return subscription->counters().reconnects >= 6; }));
    subscription->disconnect();
    // The same doubling and 30 s ceiling as `reconnectDelay` for attempts 1 to 6.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(delays.begin(), delays.begin() + 6),
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(4),
                                                      std::chrono::seconds(8), std::chrono::seconds(16),
                                                      std::chrono::seconds(30), std::chrono::seconds(30)}));
    const auto messages = transportMessages();
    ASSERT_GE(messages.size(), 2u);
    // The first message reports the drop, the second the first refused handshake.
    EXPECT_EQ(messages[1], "Reconnecting: Realtime subscription refused.");
    for (const auto &socket : platform.sockets)
        EXPECT_EQ(socket->cancelledWith, 1001);
}

TEST_F(SubscriptionFixture, RefusedTokenCountsAsTheNextFailure)
{
    awaitFor(connect());
    // The drop leads to a renewal that throws, and no socket is opened. The refusal counts as the
    // next failure, with a 4 s back-off.
    refuseToken = true;
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return subscription->counters().reconnects >= 2; }));
    subscription->disconnect();
    EXPECT_EQ(transportMessages()[1], "Reconnecting: Sign in again.");
    EXPECT_EQ(delays[1], std::chrono::seconds(4));
    EXPECT_EQ(platform.sockets.size(), 1u);
}

TEST_F(SubscriptionFixture, DisconnectDuringTheWaitEndsAtOnceWithoutAnotherFrame)
{
    holdBackoff = true;
    awaitFor(connect());
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 1; }));
    auto receiver = subscription->receiver();
    subscription->disconnect();
    // A held back-off is cancelled at once. No further transport frame, token request or socket
    // follows.
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }, std::chrono::milliseconds(500)));
    EXPECT_EQ(transportMessages().size(), 1u);
    EXPECT_EQ(tokenRequests, 0);
    EXPECT_EQ(platform.sockets.size(), 1u);
}

TEST_F(SubscriptionFixture, DisconnectWhileStreamingSendsNoFrame)
{
    awaitFor(connect());
    auto receiver = subscription->receiver();
    // A stop sends no "transport_error": it is no failure, and no reconnection is counted.
    subscription->disconnect();
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(platform.last().cancelledWith, 1001);
    EXPECT_EQ(subscription->counters().reconnects, 0);
}

TEST_F(SubscriptionFixture, DestroyingTheSubscriptionStopsItsTask)
{
    awaitFor(connect());
    auto receiver = subscription->receiver();
    // Destroying the subscription ends its receive task just as a disconnect does.
    subscription.reset();
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }));
    EXPECT_TRUE(frames.empty());
}
} // namespace

namespace
{
TEST_F(SubscriptionFixture, RestartFromAFinishedWaiterDuringDisconnectIsNotThrownAway)
{
    holdBackoff = true;
    awaitFor(connect());
    platform.last().drop();
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 1; }));

    // Whoever learns that the receiver ended starts the subscription again.
    bool restarted = false;
    QString restartError;
    using Self = std::remove_pointer_t<decltype(this)>;
    // The fixture and the out-values are passed as parameters, not captures. A coroutine keeps
    // copies of its parameters in its frame, whereas a lambda's captures live in the lambda
    // object, and that object is gone once the call statement ends.
    auto restart = [](Self *fixture, Job receiver, bool *done, QString *error) -> QCoro::Task<void> {
        co_await receiver.finished();
        try {
            co_await fixture->connect();
        } catch (const std::exception &e) {
            *error = errorDescription(e);
        }
        *done = true;
    };
    // The task is not awaited. It waits for the receiver's end and then connects again while the
    // disconnect is still under way.
    restart(this, subscription->receiver(), &restarted, &restartError);
    subscription->disconnect();
    ASSERT_TRUE(waitUntil([&] { return restarted; }));
    EXPECT_EQ(restartError, QString());
    ASSERT_EQ(platform.sockets.size(), 2u);
    // The restarted socket was not closed by the disconnect that caused the restart.
    EXPECT_EQ(platform.sockets[1]->cancelledWith, 0);
    auto second = subscription->receiver();
    ASSERT_TRUE(second.isValid());

    // The restarted subscription is the one the owner holds: stopping it stops everything.
    subscription->disconnect();
    ASSERT_TRUE(waitUntil([&] { return second.isFinished(); }));
    const std::size_t before = frames.size();
    for (const auto &socket : platform.sockets) {
        EXPECT_EQ(socket->cancelledWith, 1001);
        // Frames pushed onto stopped sockets must never reach the handler.
        socket->deliver(data(chunks::frame(99)));
    }
    holdBackoff = false;
    // A later subscription runs and delivers, so anything left of the old ones would have had its
    // turn by the time its frame arrives.
    awaitFor(connect());
    platform.last().deliver(data(chunks::frame(100)));
    ASSERT_TRUE(waitUntil([&] { return frames.size() > before; }));
    EXPECT_EQ(seqs().back(), 100);
    // Only frame 100 was handled, so none of the 99s got through.
    EXPECT_EQ(frames.size(), before + 1);
    EXPECT_EQ(platform.sockets.size(), 3u);
}
} // namespace
