// The realtime subscription of NativeLive against the stand-in platform over TLS through its proxy,
// as the hub reaches the platform: scripted turns, identity filtering, dropped connections.

#include "cloud/NativeLive.h"
#include "cloud/RealtimeProtocol.h"
#include "core/HubError.h"
#include "core/async/Sleep.h"
#include "support/SharedStandIn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
const char *kSession = "prj-0123456789abcdef0123456789abcdef01234567";
const char *kTenant = "tenant-7";

// Builds a frame of the running turn whose payload text is `payloadBytes` copies of one letter
// picked by `seq` modulo 26, so seq 3 gives "ddd…" and seq 29 gives the same letter again. The
// text is what the tests measure to tell a frame reassembled from chunks from a short one.
Json sessionFrame(qint64 seq, std::size_t payloadBytes = 200, const char *kind = "message")
{
    return Json{{"v", 1},
                {"ts", "2026-12-10T12:00:00Z"},
                {"turnId", "turn-1"},
                {"seq", seq},
                {"agent", "builder"},
                {"kind", kind},
                {"payload", {{"text", std::string(payloadBytes, 'a' + char(seq % 26))}}}};
}

[[maybe_unused]] ::testing::Environment *const kStandIn = ::testing::AddGlobalTestEnvironment(new SharedStandIn);

class RealtimeIntegration : public ::testing::Test
{
protected:
    void SetUp() override { m_cursor = standIn().logEntries().next; }

    static StandIn &standIn() { return SharedStandIn::get(); }

    // A NativeLive whose back-off waits are recorded and shortened unless `realWaits`.
    std::unique_ptr<NativeLive> makeLive(bool realWaits = false,
                                         std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(20))
    {
        RealtimeSubscription::Options options;
        options.handshakeTimeout = handshakeTimeout;
        options.stallLimit = stallLimit;
        // Each back-off delay the subscription asks for is recorded at its full length, even when
        // the actual wait is cut to 20 ms. Tests can therefore assert a 2 s back-off without
        // spending 2 s.
        options.sleep = [this, realWaits](std::chrono::milliseconds delay, CancelToken token) -> QCoro::Task<void> {
            delays.push_back(delay);
            co_await sleepFor(realWaits ? delay : std::chrono::milliseconds(20), token);
        };
        return std::make_unique<NativeLive>(options);
    }

    static HubConfiguration configuration()
    {
        HubConfiguration config(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("realtime-test")}});
        config.tenantID = QString::fromLatin1(kTenant);
        return config;
    }

    QCoro::Task<void> connect(NativeLive &live)
    {
        // The first connection uses "token-0". Each later token request bumps the counter, so the
        // first reconnect subscribes with "token-1", the next with "token-2", and so on.
        return live.connect(
            configuration(), QStringLiteral("token-0"), QString::fromLatin1(kSession),
            [this](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("token-%1").arg(++tokenRequests); },
            [this](Json frame, CancelToken cancel) -> QCoro::Task<void> {
                // The frame is recorded before any stall, so a stalled consumer still shows
                // exactly the one frame it took.
                frames.push_back(frame);
                // A consumer that takes nothing more until the subscription stops.
                if (stallAtFirstFrame && frames.size() == 1)
                    co_await sleepFor(std::chrono::minutes(10), cancel);
                // A handler that sometimes takes its time, as a project call does, while the
                // platform keeps sending.
                if (frame.value("seq", 0) % 50 == 25)
                    co_await sleepFor(std::chrono::milliseconds(30), CancelToken());
            });
    }

    std::vector<Json> realtimeEntries(const char *event) const
    {
        std::vector<Json> found;
        for (auto &entry : standIn().logEntries(m_cursor).entries)
            if (entry["kind"] == "realtime" && entry.value("event", "") == event)
                found.push_back(entry);
        return found;
    }

    // Frames without a sequence number are skipped. These are the status frames and the
    // transport_error frames the subscription hands to the handler, so the result shows only the
    // order of the turn's frames.
    std::vector<qint64> seqs() const
    {
        std::vector<qint64> result;
        for (const auto &frame : frames)
            if (frame.contains("seq"))
                result.push_back(frame["seq"].get<qint64>());
        return result;
    }

    // Collects the messages of the transport_error frames, which is how a dropped or refused
    // connection shows up in the stream.
    std::vector<std::string> transportMessages() const
    {
        std::vector<std::string> result;
        for (const auto &frame : frames)
            if (frame.value("kind", "") == "transport_error")
                result.push_back(frame["payload"]["message"]);
        return result;
    }

    qint64 m_cursor = 0;
    std::vector<Json> frames;
    std::vector<std::chrono::milliseconds> delays;
    int tokenRequests = 0;
    bool stallAtFirstFrame = false;
    // Starts at the subscription's own default; the stalled-stop cases raise it to a minute before
    // calling makeLive, which reads it.
    std::chrono::milliseconds stallLimit = RealtimeSubscription::Options().stallLimit;
};

TEST_F(RealtimeIntegration, ScriptedTurnArrivesCompleteInOrderAndOnce)
{
    constexpr int kFrames = 300;
    Json send = Json::array();
    int mismatches = 0;
    int dataMessages = 0;
    for (int seq = 1; seq <= kFrames; ++seq) {
        Json action{{"frame", sessionFrame(seq)}};
        int copies = 1;
        if (seq % 10 == 0) {
            // Large frames come in chunks, shuffled and each sent twice.
            action["frame"] = sessionFrame(seq, 40000);
            action["chunked"] = {
                {"id", "c" + std::to_string(seq)}, {"order", "shuffle"}, {"seed", seq}, {"duplicate", true}};
            // The count takes each large frame as four chunks, each sent twice, so it adds 8
            // messages, while the handler still gets one frame.
            copies = 2 * 4;
        }
        if (seq % 5 == 0)
            action["textPayload"] = true;
        if (seq % 11 == 0)
            action["binary"] = true;
        if (seq % 7 == 0) {
            action["repeat"] = 2;
            // Repeating doubles whatever the frame already costs: seq 7 gives 2 messages, and seq
            // 70 (chunked and repeated) gives 16.
            copies *= 2;
        }
        send.push_back(action);
        dataMessages += copies;
        // Every 40th seq adds one frame for another session and one for another tenant. Over 300
        // frames that is seq 40 to 280, seven times, so 14 frames must be rejected by identity and
        // none accepted.
        if (seq % 40 == 0) {
            Json other = sessionFrame(seq);
            other["sessionId"] = "prj-other";
            Json foreign = sessionFrame(seq);
            foreign["tenantId"] = "tenant-other";
            send.push_back({{"frame", other}});
            send.push_back({{"frame", foreign}});
            mismatches += 2;
            dataMessages += 2;
        }
    }
    // Status frames without turn or sequence number: each one counts.
    for (int i = 0; i < 3; ++i) {
        // Status frames carry no seq, so nothing can drop them as repeats; all three are accepted,
        // which makes 303 frames in all.
        send.push_back({{"frame", {{"kind", "status"}, {"payload", {{"n", i}}}}}});
        dataMessages += 1;
    }
    // Keep-alives every 25 ms are why observedMessages ends up above observedDeliveries.
    standIn().setScenario({{"realtime", {{"*", {{"default", {{"keepAliveMs", 25}, {"send", send}}}}}}}});

    auto live = makeLive();
    awaitFor(connect(*live));
    ASSERT_TRUE(waitUntil([&] { return frames.size() >= std::size_t(kFrames + 3); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return !realtimeEntries("sent").empty(); }));

    std::vector<qint64> expected;
    for (int seq = 1; seq <= kFrames; ++seq)
        expected.push_back(seq);
    EXPECT_EQ(seqs(), expected);
    EXPECT_EQ(frames.size(), std::size_t(kFrames + 3));
    EXPECT_TRUE(transportMessages().empty());
    // Index 9 is seq 10, the first chunked frame, which must arrive whole at 40000 bytes.
    EXPECT_EQ(frames[9]["payload"]["text"].get<std::string>().size(), 40000u);
    // Seq 5 was sent with textPayload set; its payload still reaches the handler as a JSON object.
    EXPECT_TRUE(frames[4]["payload"].is_object());
    EXPECT_EQ(live->acceptedFrames(), kFrames + 3);
    EXPECT_EQ(live->rejectedIdentities(), mismatches);
    EXPECT_EQ(live->observedDeliveries(), dataMessages);
    EXPECT_GT(live->observedMessages(), live->observedDeliveries());
    EXPECT_EQ(live->reconnects(), 0);

    const auto starts = realtimeEntries("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["sessionId"], kSession);
    EXPECT_EQ(starts[0]["tenantId"], kTenant);
    EXPECT_EQ(starts[0]["token"], "token-0");
    EXPECT_EQ(realtimeEntries("open")[0]["headerToken"], "token-0");
    live->disconnect();
}

// One way the first connection ends: `end` is the scripted action sent after seq 5, and `message`
// the transport error the handler must then receive.
struct EndCase
{
    const char *name;
    Json end;
    const char *message;
};

class RealtimeConnectionEnd : public RealtimeIntegration, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(RealtimeConnectionEnd, ReconnectsWithANewTokenAndDeliversWithoutDuplicates)
{
    Json first = Json::array();
    for (int seq = 1; seq <= 5; ++seq)
        first.push_back({{"frame", sessionFrame(seq)}});
    first.push_back(GetParam().end);
    Json second = Json::array();
    for (int seq = 3; seq <= 8; ++seq)
        second.push_back({{"frame", sessionFrame(seq)}});
    // The queued script serves the first connection and the default serves every later one. The
    // reconnect therefore replays seq 3 to 5, which must be dropped as already delivered.
    standIn().setScenario({{"realtime", {{"*", {{"queue", {{{"send", first}}}}, {"default", {{"send", second}}}}}}}});

    auto live = makeLive();
    awaitFor(connect(*live));
    ASSERT_TRUE(waitUntil([&] { return seqs().size() == 8; }, std::chrono::seconds(10)));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(transportMessages(), (std::vector<std::string>{GetParam().message}));
    // The error arrives sixth, after seq 1 to 5 and before the reconnect's seq 6.
    EXPECT_EQ(frames[5].value("kind", ""), "transport_error");
    // Exactly one back-off of 2 s is asked for before the single reconnect.
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)}));
    EXPECT_EQ(tokenRequests, 1);
    EXPECT_EQ(live->reconnects(), 1);

    const auto starts = realtimeEntries("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["token"], "token-0");
    EXPECT_EQ(starts[1]["token"], "token-1");
    EXPECT_NE(starts[0]["id"], starts[1]["id"]);
    live->disconnect();
}

// Each case's name becomes the test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, RealtimeConnectionEnd,
    ::testing::Values(
        EndCase{"Dropped", {{"drop", true}}, "Reconnecting: The realtime connection failed: Remote host closed."},
        EndCase{
            "ClosedByThePlatform", {{"close", 1000}}, "Reconnecting: The realtime connection was closed (code 1000)."},
        EndCase{"Oversize",
                {{"frame", sessionFrame(99)}, {"padTo", realtime::kMaxMessageBytes + 1}},
                "Reconnecting: Invalid realtime frame."},
        // Past what Qt itself buffers: Qt refuses it before the subscription sees it.
        EndCase{"FarOversize",
                {{"frame", sessionFrame(99)}, {"padTo", 8 * realtime::kMaxMessageBytes}},
                "Reconnecting: Invalid realtime frame."},
        EndCase{"DeliveryError", {{"message", {{"type", "error"}}}}, "Reconnecting: Realtime delivery failed."}),
    [](const auto &info) { return std::string(info.param.name); });

// A half-open connection: the platform acknowledged with a short connection timeout, then sent
// nothing at all, not even keep-alives. The hub treats the silence as a drop and subscribes anew.
TEST_F(RealtimeIntegration, SilenceLongerThanTheConnectionTimeoutReconnects)
{
    // The acknowledgement promises a 300 ms connection timeout and then nothing follows after seq
    // 1. The queued script is used once, so the second connection gets the lively default and
    // delivers seq 2.
    const Json silent = {{"connectionTimeoutMs", 300}, {"keepAliveMs", 0}, {"send", {{{"frame", sessionFrame(1)}}}}};
    const Json lively = {{"send", {{{"frame", sessionFrame(2)}}}}};
    standIn().setScenario({{"realtime", {{"*", {{"queue", {silent}}, {"default", lively}}}}}});

    auto live = makeLive();
    awaitFor(connect(*live));
    ASSERT_TRUE(waitUntil([&] { return seqs().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(seqs(), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(transportMessages(), (std::vector<std::string>{"Reconnecting: The realtime connection went silent."}));
    EXPECT_EQ(live->reconnects(), 1);
    EXPECT_EQ(realtimeEntries("start").size(), 2u);
    live->disconnect();
}

TEST_F(RealtimeIntegration, CancellingDuringTheBackOffEndsAtOnce)
{
    standIn().setScenario(
        {{"realtime", {{"*", {{"default", {{"send", {{{"frame", sessionFrame(1)}}, {{"drop", true}}}}}}}}}}});
    // Real waits keep the 2 s back-off running long enough to be cancelled in the middle.
    auto live = makeLive(/*realWaits=*/true);
    awaitFor(connect(*live));
    // One recorded delay means the back-off has started after the drop.
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 1; }));
    auto receiver = live->subscription().receiver();
    live->disconnect();
    // Well below the 2 s the wait would have taken.
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }, std::chrono::milliseconds(500)));
    EXPECT_EQ(transportMessages().size(), 1u);
    // No token is requested because the reconnect never begins.
    EXPECT_EQ(tokenRequests, 0);
    EXPECT_EQ(realtimeEntries("start").size(), 1u);
}

// The consumer stalls at the first frame while the platform sends, with room left in the inbox or
// with the inbox full and the reading thread waiting for room. A stop then, or the subscription's
// end, wakes that thread and ends the connection at once, well before the stall limit (a minute
// here, so that a slow machine cannot blur the two) would have made it an overflow; no frame nor
// transport failure reaches the handler afterwards; the platform sees the going-away close.
struct StalledStop
{
    const char *name;
    int frames;
    // True ends the subscription by destroying the NativeLive; false stops it with disconnect.
    bool destroy;
};

class RealtimeStalledStop : public RealtimeIntegration, public ::testing::WithParamInterface<StalledStop>
{
};

TEST_P(RealtimeStalledStop, EndsTheConnectionAtOnce)
{
    const StalledStop &c = GetParam();
    Json send = Json::array();
    for (int seq = 1; seq <= c.frames; ++seq)
        send.push_back({{"frame", sessionFrame(seq, 50)}});
    standIn().setScenario({{"realtime", {{"*", {{"default", {{"send", send}}}}}}}});
    stallAtFirstFrame = true;
    // Must be set before makeLive, which copies it into the options.
    stallLimit = std::chrono::minutes(1);
    auto live = makeLive();
    awaitFor(connect(*live));
    ASSERT_TRUE(waitUntil([&] { return !realtimeEntries("sent").empty(); }, std::chrono::seconds(20)));
    // Time for the reading thread to take what was sent.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(frames.size(), 1u);

    // The receiver job is fetched before the NativeLive may be reset, so the wait below still has
    // something to poll.
    const Job receiver = live->subscription().receiver();
    if (c.destroy)
        live.reset();
    else
        live->disconnect();
    EXPECT_TRUE(waitUntil([&] { return receiver.isFinished(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return !realtimeEntries("closed").empty(); }, std::chrono::seconds(10)));
    // The platform hears that the hub went away, not a normal end of the subscription.
    EXPECT_EQ(realtimeEntries("closed")[0]["code"], 1001);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(transportMessages().empty());
}

// Sends 400 frames more than the inbox holds by default, so with the consumer stalled the inbox
// fills and the reading thread blocks waiting for room.
constexpr int kPastTheInbox = int(RealtimeInbox::kDefaultMaxMessages) + 400;

INSTANTIATE_TEST_SUITE_P(Table, RealtimeStalledStop,
                         ::testing::Values(StalledStop{"StoppedWithRoomLeft", 10, false},
                                           StalledStop{"EndedWithRoomLeft", 10, true},
                                           StalledStop{"StoppedWithTheInboxFull", kPastTheInbox, false},
                                           StalledStop{"EndedWithTheInboxFull", kPastTheInbox, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct HandshakeCase
{
    const char *name;
    const char *handshake;
    const char *error;
};

class RealtimeHandshake : public RealtimeIntegration, public ::testing::WithParamInterface<HandshakeCase>
{
};

TEST_P(RealtimeHandshake, FailureReachesTheCaller)
{
    standIn().setScenario({{"realtime", {{"*", {{"default", {{"handshake", GetParam().handshake}}}}}}}});
    // A 500 ms handshake timeout keeps the "silent" case short; it is what produces "The request
    // timed out.".
    auto live = makeLive(false, std::chrono::milliseconds(500));
    QString error;
    try {
        awaitFor(connect(*live));
    } catch (const std::exception &e) {
        error = errorDescription(e);
    }
    EXPECT_EQ(error.toStdString(), GetParam().error);
    // A failed connect leaves no receiver running.
    EXPECT_FALSE(live->subscription().receiver().isValid());
    ASSERT_TRUE(standIn().waitForEntry(m_cursor, [](const Json &entry) {
        return entry["kind"] == "realtime" && entry.value("event", "") == "closed";
    }));
}

INSTANTIATE_TEST_SUITE_P(Table, RealtimeHandshake,
                         ::testing::Values(HandshakeCase{"Refused", "refuse", "Realtime subscription refused."},
                                           HandshakeCase{"ConnectionError", "connection_error",
                                                         "Realtime subscription refused."},
                                           HandshakeCase{"NeverAcknowledged", "silent", "The request timed out."}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
