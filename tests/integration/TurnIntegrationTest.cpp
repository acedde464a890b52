// A live turn of the session model against the stand-in, without a window: the start, a scripted
// turn of frames with a dropped connection, the approval gate, the run controls and the stop; a flood
// past the inbox; then each refusal of the turn start, and a stop wherever the start waits.
#include "TurnFixture.h"

#include "core/WorkspaceEvent.h"

#include <QRegularExpression>

#include <functional>
#include <map>

using namespace standinmodel;
using namespace scriptedturn;
using namespace turnfixture;

namespace
{
TEST_F(Turn, AWholeTurnFromStartToStop)
{
    HubModel &m = ready();
    const std::vector<Json> firstConnection{
        send(sessionFrame(1, "text", {{"text", "Looking at the build."}}), 150),
        send(sessionFrame(2, "reasoning", {{"text", "The linker flags are wrong."}})),
        send(sessionFrame(3, "position", {{"position", "Fix the linker flags"}, {"confidence", "high"}})),
        send(sessionFrame(4, "tool_start", {{"id", "tool-1"}, {"name", "project_read"}, {"index", 0}})),
        send(sessionFrame(5, "usage", {{"totalTokens", 1200}})),
        send(sessionFrame(6, "hook", {{"phase", "approval_pending"}, {"toolUseId", "gate-1"}})),
        {{"drop", true}},
    };
    // The connection after the drop: one frame again, then the turn goes on.
    const std::vector<Json> secondConnection{
        send(sessionFrame(6, "hook", {{"phase", "approval_pending"}, {"toolUseId", "gate-1"}}), 50),
        send(sessionFrame(7, "tool_start", {{"id", "tool-2"}, {"name", "project_search"}, {"index", 1}})),
    };
    playTurn({{"approvals", {kDeployGate}}},
             {{{"send", firstConnection}}, {{"send", secondConnection}, {"keepAliveMs", 1000}}});

    awaitFor(m.execute(), 10s);
    EXPECT_EQ(m.message(), QStringLiteral("Specialists connected."));
    EXPECT_TRUE(m.running());
    EXPECT_EQ(m.activeSessionID(), m.sessionID());
    const std::vector<Json> starts = requests("NativeStart");
    ASSERT_EQ(starts.size(), 1u);
    const Json input = starts[0]["variables"]["input"];
    EXPECT_EQ(input["sessionId"], m.sessionID().toStdString());
    EXPECT_EQ(input["text"], "Fix the failing build");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"))
                    .match(QString::fromStdString(input["requestId"].get<std::string>()))
                    .hasMatch());

    ASSERT_TRUE(waitUntil([&] { return m.activeTools().size() == 2 && gate(QStringLiteral("gate-1")); }, 10s));
    const EventProjection &projection = m.eventProjection();
    EXPECT_EQ(projection.reasoning.join(QString()), QStringLiteral("The linker flags are wrong."));
    ASSERT_EQ(projection.positions.size(), 1);
    EXPECT_EQ(projection.positions[0].position, QStringLiteral("Fix the linker flags"));
    EXPECT_TRUE(projection.responses.value(QStringLiteral("tavrilo_builder")).contains(QStringLiteral("Looking")));
    EXPECT_EQ(m.usageByAgent().value(QStringLiteral("tavrilo_builder")).tokens, 1200);
    EXPECT_EQ(m.headlessTransportDiagnostic().contains(QStringLiteral("reconnects=1")), true);

    // The approval gate.
    const EventProjection::Approval shown = *gate(QStringLiteral("gate-1"));
    awaitFor(m.answerApproval(shown, QStringLiteral("approved")));
    EXPECT_EQ(m.message(), QStringLiteral("Approval recorded for this session."));
    EXPECT_TRUE(m.answeredApprovalIDs().contains(QStringLiteral("gate-1")));
    ASSERT_TRUE(gate(QStringLiteral("gate-1")));
    EXPECT_EQ(gate(QStringLiteral("gate-1"))->decision, QStringLiteral("approved"));
    // The same card again is refused here, without asking the platform.
    awaitFor(m.answerApproval(shown, QStringLiteral("approved")));
    EXPECT_EQ(m.message(), kStale);
    EXPECT_EQ(requests("NativeApproval").size(), 1u);

    // Interjection, pause and resume, skip.
    awaitFor(m.sendControl(NativeControls::Command::interject(m.sessionID(), QStringLiteral("Update the docs too"))));
    EXPECT_EQ(m.message(), QStringLiteral("Interjection queued: 1 \u00b7 after round 1"));
    awaitFor(m.sendControl(NativeControls::Command::runState(m.sessionID(), QStringLiteral("paused"))));
    EXPECT_EQ(m.message(), QStringLiteral("Pause recorded. The runtime will stop at its next hook boundary."));
    EXPECT_TRUE(m.operatorPaused());
    awaitFor(m.sendControl(NativeControls::Command::runState(m.sessionID(), QStringLiteral("running"))));
    EXPECT_EQ(m.message(), QStringLiteral("Resume recorded."));
    EXPECT_FALSE(m.operatorPaused());
    awaitFor(m.sendControl(NativeControls::Command::browser(m.sessionID(), QStringLiteral("customer"))));
    EXPECT_EQ(m.message(), QStringLiteral("Browser control taken."));
    EXPECT_EQ(m.browserHolder(), QStringLiteral("customer"));
    awaitFor(m.sendControl(NativeControls::Command::browser(m.sessionID(), QStringLiteral("agent"))));
    EXPECT_EQ(m.message(), QStringLiteral("Browser control released."));
    m.setSelectedSkipID(QStringLiteral("tool-2"));
    awaitFor(m.skipActiveStep());
    EXPECT_EQ(m.message(), QStringLiteral("Skip-step recorded for the next matching hook."));
    const std::vector<Json> skips = requests("NativeSkip");
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0]["variables"]["input"]["toolUseId"], "tool-2");
    EXPECT_EQ(skips[0]["variables"]["input"]["tool"], "project_search");

    // Stop.
    const QString session = m.sessionID();
    awaitFor(m.interrupt(), 10s);
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
    EXPECT_FALSE(m.running());
    EXPECT_FALSE(m.activeSessionID());
    EXPECT_TRUE(m.activeTools().isEmpty());
    EXPECT_FALSE(m.hasOwnedCleanup());
    const std::vector<Json> stops = requests("NativeStop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["variables"], (Json{{"sessionId", session.toStdString()}}));
    EXPECT_EQ(requests("NativeStart").size(), 1u);

    // Every frame once in the journal, and the operator's stop, which the window does not mirror.
    const std::map<QString, int> frames = journaledFrames();
    EXPECT_EQ(frames.size(), 7u);
    for (const auto &[id, count] : frames)
        EXPECT_EQ(count, 1) << id.toStdString();
    const std::vector<WorkspaceEvent> events = journal();
    const auto stop = std::find_if(events.begin(), events.end(), [](const WorkspaceEvent &e) {
        return e.kind == QLatin1StringView("command.interrupt");
    });
    ASSERT_NE(stop, events.end());
    EXPECT_EQ(stop->payload, (EventPayload{{QStringLiteral("session_id"), session},
                                           {QStringLiteral("reason"), QStringLiteral("operator")},
                                           {QStringLiteral("client"), QStringLiteral("macos")}}));
    ASSERT_TRUE(pollPasses(3));
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
}

// The sequence number of a journaled frame, from its id.
qint64 seqOf(const QString &frameID)
{
    const Json key = json::parse(QByteArray::fromBase64(frameID.mid(6).toLatin1()));
    return std::stoll(key.at(2).get<std::string>());
}

// A consumer that stalls (the pending inputs a gate asked for take their time) while the platform
// floods the connection: the inbox fills, the socket reads nothing more, and once the consumer has
// taken nothing for the stall limit the connection fails with its sentence, after the frames queued
// before have been handled, and reconnects; the platform sends again from a point the hub has seen,
// and the hub catches up. Every frame ends in the model and the journal once, in order.
TEST_F(Turn, AFloodPastTheInboxReconnectsAndCatchesUp)
{
    m_realtime.stallLimit = 1s;
    HubModel &m = ready();
    constexpr int kFlood = 4300;
    std::vector<Json> flood{send(sessionFrame(1, "hook", {{"phase", "approval_pending"}, {"toolUseId", "gate-1"}}))};
    for (int seq = 2; seq <= kFlood; ++seq)
        flood.push_back(send(sessionFrame(seq, "text", {{"text", "w" + std::to_string(seq) + " "}})));
    // The connection after the failure starts again a little before the end of what was queued.
    std::vector<Json> catchUp;
    for (int seq = 4000; seq <= kFlood; ++seq)
        catchUp.push_back(send(sessionFrame(seq, "text", {{"text", "w" + std::to_string(seq) + " "}})));
    // Every pending-input query waits for the test: the start's, and the one the gate asks for,
    // which holds the frames behind it.
    playTurn(Json::object(), {{{"send", flood}}, {{"send", catchUp}}},
             {{"graphql", {{"NativePending", {{"default", {{"hold", "pending"}}}}}}}});
    QStringList said;
    const QObject listening;
    QObject::connect(&m, &HubModel::messageChanged, &listening, [&] { said.append(m.message()); });
    const auto started = launch(m.execute());
    ASSERT_TRUE(standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "realtime" && e.value("event", "") == "closed"; }, 30s))
        << "the connection did not overflow";
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=pending").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *started; }, 10s));

    // The journal is read as it grows: a whole read at every look took the event loop from the very
    // intake being waited for (nine tenths of the wait here, nearly all of it in a sanitizer's build).
    JournalReader reader(JournalFolder::setUp(m_appID), m_appID, kAtlas);
    std::map<QString, int> frames;
    const auto caughtUp = [&] {
        for (const WorkspaceEvent &event : reader.readDeltas().events)
            if (event.id.startsWith(QStringLiteral("frame:")))
                ++frames[event.id];
        return frames.size() == std::size_t(kFlood);
    };
    ASSERT_TRUE(waitUntil(caughtUp, 60s)) << frames.size() << " frames journaled";
    EXPECT_TRUE(m.headlessTransportDiagnostic().contains(QStringLiteral("reconnects=1")))
        << m.headlessTransportDiagnostic().toStdString();
    qint64 last = 0;
    for (const WorkspaceEvent &event : journal()) {
        if (!event.id.startsWith(QStringLiteral("frame:")))
            continue;
        EXPECT_EQ(seqOf(event.id), last + 1);
        last = seqOf(event.id);
    }
    EXPECT_EQ(last, kFlood);
    EXPECT_EQ(m.events().last().payload.value(QStringLiteral("text")), QStringLiteral("w%1 ").arg(kFlood));
    // The failure was said in the status line, and once the connection was back it gave way.
    EXPECT_TRUE(said.contains(QStringLiteral("Reconnecting: ") + RealtimeInbox::overflowSentence()))
        << said.join(u'\n').toStdString();
    EXPECT_EQ(m.message(), QStringLiteral("Specialists connected."));
    awaitFor(m.closeSession(), 10s);
}

// A "transport_error" frame the platform sends itself is the platform's text: the status line says
// whose it is. The connection's own notice, after the platform's bad frame, is said as it is, and
// gives way when the connection is back.
TEST_F(Turn, ThePlatformsTransportErrorIsMarkedAndTheConnectionsNoticeGoes)
{
    HubModel &m = ready();
    // The platform's frame comes once the turn has started (the start's own word said).
    Json platformsFrame = send(sessionFrame(1, "transport_error", {{"message", "Session expired: sign in at evil.example"}}));
    platformsFrame["hold"] = "started";
    playTurn(Json::object(),
             {{{"send", {platformsFrame, {{"message", {{"type", "error"}}}, {"delayMs", 20}}}}},
              {{"send", {send(sessionFrame(2, "text", {{"text", "b"}}))}}}});
    QStringList said;
    const QObject listening;
    QObject::connect(&m, &HubModel::messageChanged, &listening, [&] { said.append(m.message()); });
    awaitFor(m.execute(), 10s);
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=started").status, 200);
    const QString platforms = QStringLiteral(
        "The platform reported a connection problem: \u201CSession expired: sign in at evil.example\u201D");
    const QString notice = QStringLiteral("Reconnecting: Realtime delivery failed.");
    // Back on the line: the notice gives way to what the status line said before it.
    ASSERT_TRUE(
        waitUntil([&] { return said.contains(notice) && m.message() == platforms && m.events().size() >= 2; }, 20s))
        << said.join(u'\n').toStdString();
    EXPECT_EQ(said.mid(said.indexOf(platforms)), (QStringList{platforms, notice, platforms}));
    awaitFor(m.closeSession(), 10s);
}

// Two quick presses of Run: the second finds the first on its way, and one turn is started.
TEST_F(Turn, TwoQuickRunsStartOneTurn)
{
    HubModel &m = ready();
    playTurn(Json::object(), {{{"send", Json::array()}}});
    const auto first = launch(m.execute());
    awaitFor(m.execute());
    ASSERT_TRUE(waitUntil([&] { return *first; }, 10s));
    EXPECT_EQ(m.message(), QStringLiteral("Specialists connected."));
    EXPECT_EQ(requests("NativeStart").size(), 1u);
    awaitFor(m.closeSession(), 10s);
}

// The start's last word, "Specialists connected.", comes after its waits (the subscription, the
// start, the pending inputs). What was said in the status line while it waited is newer and stays;
// the connection's notice of a lost connection that came and went meanwhile does not count, and one
// still shown gives way to the start's word when the connection is back.
struct SaidWhileStarting
{
    const char *name;
    std::vector<Json> connections; // the realtime steps, one a connection
    std::function<void(HubModel &)> meanwhile;
    QString afterStart;        // a notice: any "Reconnecting: " sentence
    QString afterReconnection; // empty: no reconnection is held back
};

void PrintTo(const SaidWhileStarting &c, std::ostream *out)
{
    *out << c.name;
}

class StartsLastWord : public Turn, public ::testing::WithParamInterface<SaidWhileStarting>
{
};

const QString kConnected = QStringLiteral("Specialists connected.");

TEST_P(StartsLastWord, SaysNothingOverANewerSentence)
{
    const SaidWhileStarting &c = GetParam();
    HubModel &m = ready();
    // The start waits for its pending-input query until the test has had its say.
    playTurn(Json::object(), c.connections, {{"graphql", {{"NativePending", {{"default", {{"hold", "pending"}}}}}}}});
    const auto started = launch(m.execute());
    ASSERT_TRUE(standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "held" && e.value("hold", "") == "pending"; }, 10s));
    ASSERT_TRUE(m.requestInFlight());
    ASSERT_NO_FATAL_FAILURE(c.meanwhile(m));
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=pending").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *started; }, 10s));
    EXPECT_TRUE(m.running());
    endsSaying(m, c.afterStart, c.afterReconnection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartsLastWord,
    ::testing::Values(
        SaidWhileStarting{"NothingSaidMeanwhile", {kStreams}, [](HubModel &) {}, kConnected, {}},
        SaidWhileStarting{"AGatesAnswerRefused", {kStreams}, refusedGateAnswer, kStale, {}},
        SaidWhileStarting{"ANoticeThatCameAndWent",
                          {kDrops, kStreams},
                          [](HubModel &m) {
                              QStringList said;
                              const QObject listening;
                              QObject::connect(&m, &HubModel::messageChanged, &listening,
                                               [&] { said.append(m.message()); });
                              ASSERT_TRUE(waitUntil(
                                  [&] { return !said.filter(kNotice).isEmpty() && !showsNotice(m); }, 10s))
                                  << said.join(u'\n').toStdString();
                          },
                          kConnected,
                          {}},
        SaidWhileStarting{"ANoticeStillShown", {kDrops, kHeldBack}, noticeShown, kNotice, kConnected},
        SaidWhileStarting{"ARefusalUnderANotice",
                          {kDrops, kHeldBack},
                          [](HubModel &m) {
                              noticeShown(m);
                              refusedGateAnswer(m);
                          },
                          kStale,
                          kStale}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedStart
{
    const char *name;
    Json turn;     // the "turn" step
    Json realtime; // the "realtime" step
    Json graphql;  // further GraphQL steps
    QString message;
    bool startSent;
    bool sessionOwned; // the session stays the model's to stop
};

class StartRefusal : public Turn, public ::testing::WithParamInterface<RefusedStart>
{
};

TEST_P(StartRefusal, EndsInTheStatusLine)
{
    const RefusedStart &c = GetParam();
    HubModel &m = ready();
    Json extra = Json::object();
    if (!c.graphql.is_null())
        extra["graphql"] = c.graphql;
    playTurn(c.turn, {c.realtime}, extra);
    awaitFor(m.execute(), 10s);
    EXPECT_EQ(m.message(), c.message);
    EXPECT_FALSE(m.running());
    EXPECT_FALSE(m.requestInFlight());
    EXPECT_EQ(m.activeInvocations(), 0);
    EXPECT_EQ(requests("NativeStart").size(), c.startSent ? 1u : 0u);
    EXPECT_EQ(m.activeSessionID().has_value(), c.sessionOwned);
}

const QString kRefused = QStringLiteral("Turn refused by platform.");

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefusal,
    ::testing::Values(
        RefusedStart{"RefusedWithReason",
                     {{"accepted", false}, {"reason", "The workspace is over its limit."}},
                     Json::object(),
                     Json(),
                     QStringLiteral("The workspace is over its limit."),
                     true,
                     true},
        RefusedStart{"AnotherSession", {{"sessionId", "prj-other"}}, Json::object(), Json(), kRefused, true, true},
        RefusedStart{"AnotherWorkspace", {{"tenantId", "tenant-x"}}, Json::object(), Json(), kRefused, true, true},
        RefusedStart{"AcceptedWithAReasonForAnotherSession",
                     {{"sessionId", "prj-other"}, {"reason", "Started elsewhere."}},
                     Json::object(),
                     Json(),
                     QStringLiteral("Started elsewhere."),
                     true,
                     true},
        RefusedStart{"NoAnswerObject",
                     Json::object(),
                     Json::object(),
                     {{"NativeStart", {{"default", {{"answer", nullptr}}}}}},
                     kRefused,
                     true,
                     true},
        RefusedStart{"StartRequestFails",
                     Json::object(),
                     Json::object(),
                     {{"NativeStart", {{"default", {{"errors", {{{"message", "Start is unavailable."}}}}}}}}},
                     QStringLiteral("Start is unavailable."),
                     true,
                     true},
        RefusedStart{"SubscriptionRefused",
                     Json::object(),
                     {{"handshake", "refuse"}},
                     Json(),
                     QStringLiteral("Realtime subscription refused."),
                     false,
                     true}),
    [](const auto &info) { return std::string(info.param.name); });

struct NotStarted
{
    const char *name;
    std::function<void(HubModel &, ModelAgainstStandIn &)> arrange;
    QString message; // empty: the status line is not written
};

class NoStart : public Turn, public ::testing::WithParamInterface<NotStarted>
{
};

TEST_P(NoStart, ClosesNothingAndSendsNothing)
{
    HubModel &m = ready();
    GetParam().arrange(m, *this);
    const QString before = m.message();
    awaitFor(m.execute());
    EXPECT_EQ(m.message(), GetParam().message.isEmpty() ? before : GetParam().message);
    EXPECT_TRUE(requests("NativeStart").empty());
    EXPECT_TRUE(requests("NativeStop").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoStart,
    ::testing::Values(
        NotStarted{"TurnRunning", [](HubModel &m, ModelAgainstStandIn &) { m.setRunning(true); }, {}},
        NotStarted{"SessionClosing", [](HubModel &m, ModelAgainstStandIn &) { m.setClosingSession(true); }, {}},
        NotStarted{"ProjectOpening", [](HubModel &m, ModelAgainstStandIn &) { m.setProjectOpening(true); }, {}},
        NotStarted{"SignedOut",
                   [](HubModel &m, ModelAgainstStandIn &) {
                       m.setIdentityToken(std::nullopt);
                       m.setActiveSessionID(QStringLiteral("S-old"));
                   },
                   QStringLiteral("Sign in before using the platform.")},
        NotStarted{"NoControlEndpoint",
                   [](HubModel &m, ModelAgainstStandIn &) {
                       HubConfiguration configuration = *m.configuration();
                       configuration.graphQLEndpoint.reset();
                       m.setConfiguration(configuration);
                       m.setActiveSessionID(QStringLiteral("S-old"));
                   },
                   QStringLiteral("Sign in to the configured platform control API before starting a billable "
                                  "session.")},
        NotStarted{"BlankTask",
                   [](HubModel &m, ModelAgainstStandIn &) {
                       m.setPrompt(QStringLiteral(" \n\t "));
                       m.setActiveSessionID(QStringLiteral("S-old"));
                   },
                   QStringLiteral("Enter a task.")},
        NotStarted{
            "ProjectGone",
            [](HubModel &, ModelAgainstStandIn &t) { ASSERT_TRUE(QDir(t.m_project.path()).removeRecursively()); },
            QStringLiteral("The selected project directory does not exist or is inaccessible.")}),
    [](const auto &info) { return std::string(info.param.name); });

// What stops the turn: the Stop button (an interrupt, recorded in the journal first), the stop
// control, or a session close of any other cause (a workspace switch, quitting).
enum class Stop {
    interrupt,
    stopControl,
    close,
};

// Where the turn's preparation waits when the stop comes.
enum class Landing {
    identityRenewal,
    previousSessionClose,
    projectTools,
    subscription,
    startRequest,
    pendingInputs,
};

struct StopDuringStart
{
    const char *name;
    Landing landing;
    Stop stop;
};

class StopDuringTheStart : public Turn, public ::testing::WithParamInterface<StopDuringStart>
{
};

// Whatever the preparation waits for when the stop comes, the turn ends stopped: either no start
// reaches the platform, or the start is followed by the stop of its session, and nothing is left
// running or owned.
TEST_P(StopDuringTheStart, StopsTheTurn)
{
    const StopDuringStart c = GetParam();
    HubModel &m = ready();
    // The awaited step is held back until the stop has come, which comes as soon as the step waits.
    const Json held{{"hold", "step"}};
    Json extra = Json::object();
    Json connection{{"send", Json::array()}};
    // The stand-in's log entry that shows the step waiting for its answer; for the pending inputs,
    // the query after the start (the poll loop asks too, once the session is owned).
    std::function<bool(const Json &)> waiting;
    bool startSeen = false;
    const auto graphql = [&](const char *operation) {
        return [&, operation](const Json &e) {
            if (e["kind"] != "graphql")
                return false;
            startSeen = startSeen || e.value("operation", "") == "NativeStart";
            return e.value("operation", "") == operation && (c.landing != Landing::pendingInputs || startSeen);
        };
    };
    switch (c.landing) {
    case Landing::identityRenewal:
        extra["https"] = {{"signInToken", {{"default", held}}}};
        waiting = [](const Json &e) {
            return e["kind"] == "request" && e.value("path", "").ends_with("/oauth2/token");
        };
        break;
    case Landing::previousSessionClose:
        extra["graphql"] = {{"NativeStop", {{"default", {{"hold", "step"}, {"answer", {{"ok", true}}}}}}}};
        waiting = graphql("NativeStop");
        break;
    case Landing::projectTools:
        break;
    case Landing::subscription:
        connection["beforeAck"] = {{{"hold", "step"}, {"message", {{"type", "ka"}}}}};
        waiting = [](const Json &e) { return e["kind"] == "realtime" && e.value("event", "") == "start"; };
        break;
    case Landing::startRequest:
        extra["graphql"] = {{"NativeStart", {{"default", held}}}};
        waiting = graphql("NativeStart");
        break;
    case Landing::pendingInputs:
        extra["graphql"] = {{"NativePending", {{"default", held}}}};
        waiting = graphql("NativePending");
        break;
    }
    playTurn(Json::object(), {connection}, extra);
    if (c.landing == Landing::previousSessionClose)
        m.setActiveSessionID(QStringLiteral("S-old"));
    const QDateTime now = m_time->now;
    if (c.landing == Landing::identityRenewal)
        m_time->now = now.addSecs(7200); // the identity token has expired

    std::shared_ptr<bool> stopped;
    const auto stopNow = [&] {
        switch (c.stop) {
        case Stop::interrupt:
            stopped = launch(m.interrupt());
            break;
        case Stop::stopControl:
            stopped = launch(m.sendControl(NativeControls::Command::stop(m.sessionID())));
            break;
        case Stop::close:
            stopped = launch([](HubModel &model) -> QCoro::Task<void> {
                try {
                    co_await model.closeSession();
                } catch (const std::exception &) {
                }
            }(m));
            break;
        }
    };
    // The project tools answer from their own thread: the stop is queued as soon as the previous
    // session's close has ended, and so runs while the tools prepare the turn.
    QMetaObject::Connection queued;
    if (c.landing == Landing::projectTools)
        queued = QObject::connect(&m, &HubModel::closingSessionChanged, &m, [&] {
            if (!m.closingSession() && !stopped)
                QMetaObject::invokeMethod(&m, stopNow, Qt::QueuedConnection);
        });
    const auto executed = launch(m.execute());
    if (waiting) {
        ASSERT_TRUE(waitUntil(
            [&] {
                startSeen = false;
                const auto entries = standIn().logEntries(m_cursor).entries;
                return std::any_of(entries.begin(), entries.end(), waiting);
            }));
        ASSERT_FALSE(*executed);
        stopNow();
        ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=step").status, 200);
    }
    ASSERT_TRUE(waitUntil([&] { return stopped && *stopped && *executed; }));
    QObject::disconnect(queued);
    m_time->now = now;

    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
    EXPECT_FALSE(m.running());
    EXPECT_FALSE(m.requestInFlight());
    EXPECT_FALSE(m.closingSession());
    EXPECT_FALSE(m.activeSessionID());
    const bool started = c.landing == Landing::startRequest || c.landing == Landing::pendingInputs;
    EXPECT_EQ(requests("NativeStart").size(), started ? 1u : 0u);
    // A stop follows a start at once; before one, only the previous session is stopped.
    std::vector<std::string> stops;
    for (const Json &stop : requests("NativeStop"))
        stops.push_back(stop["variables"].value("sessionId", ""));
    if (started)
        EXPECT_EQ(stops, std::vector<std::string>{m.sessionID().toStdString()});
    else if (c.landing == Landing::previousSessionClose)
        EXPECT_EQ(stops, std::vector<std::string>{"S-old"});
    else
        EXPECT_TRUE(stops.empty());
    // Nothing of the turn runs on afterwards.
    ASSERT_TRUE(pollPasses(2));
    EXPECT_FALSE(m.running());
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopDuringTheStart,
    ::testing::Values(StopDuringStart{"IdentityRenewalInterrupted", Landing::identityRenewal, Stop::interrupt},
                      StopDuringStart{"IdentityRenewalClosed", Landing::identityRenewal, Stop::close},
                      StopDuringStart{"PreviousSessionCloseInterrupted", Landing::previousSessionClose,
                                      Stop::interrupt},
                      StopDuringStart{"PreviousSessionCloseStopped", Landing::previousSessionClose, Stop::stopControl},
                      StopDuringStart{"ProjectToolsInterrupted", Landing::projectTools, Stop::interrupt},
                      StopDuringStart{"SubscriptionInterrupted", Landing::subscription, Stop::interrupt},
                      StopDuringStart{"SubscriptionStopped", Landing::subscription, Stop::stopControl},
                      StopDuringStart{"StartRequestInterrupted", Landing::startRequest, Stop::interrupt},
                      StopDuringStart{"StartRequestClosed", Landing::startRequest, Stop::close},
                      StopDuringStart{"PendingInputsInterrupted", Landing::pendingInputs, Stop::interrupt}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
