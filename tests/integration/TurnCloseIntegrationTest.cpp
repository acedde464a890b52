// How a live turn's session closes, against the stand-in: a previous session the platform will not
// stop, an interrupt whose journal record fails, frames that arrive while the session closes, a
// signed-out session, closes joined behind a control in flight, and the turn's connection once the
// model has moved elsewhere.
#include "TurnFixture.h"

#include "core/WorkspaceEvent.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>

using namespace standinmodel;
using namespace scriptedturn;
using namespace turnfixture;

namespace
{
// A previous session whose stop the platform refuses: the new turn does not start.
TEST_F(Turn, APreviousSessionThatCannotBeStoppedKeepsTheTurnFromStarting)
{
    HubModel &m = ready();
    useScenario(kAtlas, Json(),
                {{"graphql", {{"NativeStop", {{"default", {{"answer", {{"ok", false}, {"refusal", "BUSY"}}}}}}}}}});
    m.setActiveSessionID(QStringLiteral("S-old"));
    awaitFor(m.execute());
    EXPECT_EQ(m.message(), QStringLiteral("Control refused: BUSY"));
    EXPECT_EQ(m.cleanupFailure(), QStringLiteral("Session cleanup failed. Retry Stop or close. Control refused: BUSY"));
    EXPECT_EQ(m.activeSessionID(), QStringLiteral("S-old"));
    EXPECT_TRUE(requests("NativeStart").empty());
}

// A stop whose journal record fails still stops the platform's session, which is billed while it
// runs; the journal's failure is reported after.
TEST_F(Turn, AnInterruptWhoseRecordFailsStillStopsTheSession)
{
    HubModel &m = ready();
    playTurn(Json::object(), {{{"send", Json::array()}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(m.activeSessionID());
    const QString file = m.log()->directory() + QStringLiteral("/events.jsonl");
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".held")));
    // The start's last records may still be on their way to the journal and make the file again:
    // what they wrote is no part of this case. The wait may ask again once the folder is there, so
    // the question is whether it is, not whether this attempt made it.
    ASSERT_TRUE(waitUntil([&] {
        if (!QFileInfo(file).isDir()) {
            QFile::remove(file);
            QDir().mkdir(file);
        }
        return QFileInfo(file).isDir();
    }));
    awaitFor(m.interrupt(), 10s);
    QDir().rmdir(file);
    QFile::rename(file + QStringLiteral(".held"), file);
    EXPECT_EQ(requests("NativeStop").size(), 1u);
    EXPECT_FALSE(m.activeSessionID());
    EXPECT_EQ(m.message(), QStringLiteral("Cannot open workspace event log."));
}

// Frames that arrive while the session closes are kept: merged and journaled, so the journal of the
// stopped turn holds its last frames, but never acted on (a project call is neither run nor
// answered), and the close does not wait for them.
TEST_F(Turn, FramesThatArriveWhileTheSessionClosesAreKept)
{
    HubModel &m = ready();
    std::vector<Json> stream{send(sessionFrame(1, "hook", {{"phase", "approval_pending"}}), 50),
                             send(sessionFrame(2, "text", {{"text", "more"}}), 20),
                             send(sessionFrame(3, "text", {{"text", "more"}}), 20)};
    // Sent once the close has begun (it begins when the first three are in): held until then.
    Json call = sessionFrame(4, "project_call",
                             {{"handsId", json::toStd(m.handsID())},
                              {"toolUseId", "tu-late"},
                              {"tool", "project_write_file"},
                              {"input", {{"path", "late.txt"}, {"content", "written after the stop"}}},
                              {"deadline", double(QDateTime::currentMSecsSinceEpoch()) + 120000}});
    stream.push_back(send(call));
    stream.back()["hold"] = "close";
    stream.push_back(send(sessionFrame(5, "turn_end", Json::object()), 20));
    for (int seq = 6; seq < 200; ++seq)
        stream.push_back(send(sessionFrame(seq, "text", {{"text", "more"}}), 20));
    // Every pending-input query waits, so that frame handlers are in flight when the close begins.
    // The platform answers the stop once the turn's end and frames after it have arrived.
    playTurn(Json::object(), {{{"send", stream}}},
             {{"graphql",
               {{"NativePending", {{"default", {{"delayMs", 100}}}}},
                {"NativeStop", {{"default", {{"hold", "stop"}}}}}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return m.events().size() >= 3; }));
    const auto closed = launch(m.closeSession());
    ASSERT_TRUE(m.closingSession());
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=close").status, 200);
    const auto merged = [&](const char *kind) {
        return std::count_if(m.events().begin(), m.events().end(),
                             [&](const WorkspaceEvent &e) { return e.kind == QLatin1StringView(kind); });
    };
    const auto framesMerged = [&] {
        return std::count_if(m.events().begin(), m.events().end(),
                             [](const WorkspaceEvent &e) { return e.id.startsWith(QStringLiteral("frame:")); });
    };
    ASSERT_TRUE(waitUntil([&] { return merged("turn_end") == 1 && framesMerged() > 6; }));
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=stop").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *closed; }));
    EXPECT_EQ(requests("NativeStop").size(), 1u);
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));

    // The frames of the close are in the model and in the journal, once each.
    EXPECT_EQ(merged("project_call"), 1);
    EXPECT_EQ(merged("turn_end"), 1);
    const qsizetype frames = framesMerged();
    EXPECT_GT(frames, 6);
    const std::map<QString, int> journaled = journaledFrames();
    EXPECT_EQ(qsizetype(journaled.size()), frames);
    for (const auto &[id, count] : journaled)
        EXPECT_EQ(count, 1) << id.toStdString();
    // The late project call was not run, and nothing answered it.
    EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/late.txt")));
    EXPECT_TRUE(requests("NativeAnswer").empty());
}
// A session can be stopped only with the platform connection it was started with: signed out, the
// clean-up fails and the session stays owned, so that quitting stays refused.
TEST_F(Turn, ASignedOutSessionStaysOwned)
{
    HubModel &m = ready();
    QStringList said;
    const QMetaObject::Connection listening =
        QObject::connect(&m, &HubModel::messageChanged, &m, [&] { said.append(m.message()); });
    m.setActiveSessionID(QStringLiteral("S-old"));
    m.setIdentityToken(std::nullopt);
    const QString failure = testsupport::failureOf([&] { awaitFor(m.closeSession()); });
    QObject::disconnect(listening);
    const QString sentence =
        QStringLiteral("The active session requires its authenticated platform connection to stop safely.");
    EXPECT_EQ(failure, sentence);
    EXPECT_EQ(said.mid(0, 2),
              (QStringList{QStringLiteral("Stopping the runtime session before leaving\u2026"),
                           QStringLiteral("Session cleanup failed. Retry Stop or close. ") + sentence}));
    EXPECT_EQ(m.activeSessionID(), QStringLiteral("S-old"));
    EXPECT_FALSE(m.closingSession());
    EXPECT_TRUE(m.hasOwnedCleanup());
    EXPECT_TRUE(requests("NativeStop").empty());
}
// A close waits for the run control in flight before it sends the stop, and a second close joins
// the first one's clean-up: one stop reaches the platform.
TEST_F(Turn, AStopWaitsForTheControlInFlightAndClosesAreJoined)
{
    HubModel &m = ready();
    playTurn(Json::object(), {{{"send", Json::array()}}},
             {{"graphql", {{"NativeRunState", {{"default", {{"delayMs", 300}}}}}}}});
    awaitFor(m.execute(), 10s);
    const qint64 cursor = standIn().logEntries().next;
    const auto paused =
        launch(m.sendControl(NativeControls::Command::runState(m.sessionID(), QStringLiteral("paused"))));
    ASSERT_TRUE(m.controlInFlight());
    const auto first = launch(m.closeSession());
    const auto second = launch(m.closeSession());
    ASSERT_TRUE(waitUntil([&] { return *first && *second && *paused; }, 10s));
    EXPECT_FALSE(m.activeSessionID());
    EXPECT_FALSE(m.closingSession());
    EXPECT_EQ(requests("NativeStop").size(), 1u);
    // The pause was answered before the stop was asked for.
    std::map<qint64, std::string> operationOf; // by request entry
    qint64 lastRequest = -1;
    qint64 pauseAnswered = -1;
    qint64 stopAsked = -1;
    for (const Json &entry : standIn().logEntries(cursor).entries) {
        const qint64 index = entry["index"];
        if (entry["kind"] == "request")
            lastRequest = index;
        if (entry["kind"] == "graphql") {
            operationOf[lastRequest] = entry.value("operation", "");
            if (entry.value("operation", "") == "NativeStop")
                stopAsked = index;
        }
        if (entry["kind"] == "response" && operationOf[entry["request"].get<qint64>()] == "NativeRunState")
            pauseAnswered = index;
    }
    ASSERT_GE(pauseAnswered, 0);
    EXPECT_LT(pauseAnswered, stopAsked);
}

struct MovedCase
{
    const char *name;
    std::function<void(HubModel &)> move;
    bool framesTaken; // frames of the turn's connection still reach the model
};

class MovedOn : public Turn, public ::testing::WithParamInterface<MovedCase>
{
};

// Once the model has moved to another session or workspace, the turn's dropped connection is not
// opened again: the token request for it is refused, which the status line shows while the model
// stays in the turn's session. Frames of a session the model has left are dropped.
TEST_P(MovedOn, TheTurnsDroppedConnectionIsNotOpenedAgain)
{
    const MovedCase &c = GetParam();
    HubModel &m = ready();
    // The second frame and the drop come well after the first, when the model has moved.
    playTurn(Json::object(), {{{"send",
                                {send(sessionFrame(1, "text", {{"text", "Looking."}}), 50),
                                 send(sessionFrame(2, "text", {{"text", "Still looking."}}), 500),
                                 {{"drop", true}}}}}});
    QStringList said;
    const QObject listening;
    QObject::connect(&m, &HubModel::messageChanged, &listening, [&] { said.append(m.message()); });
    const auto texts = [&] {
        return std::count_if(m.events().begin(), m.events().end(),
                             [](const WorkspaceEvent &e) { return e.kind == QLatin1StringView("text"); });
    };
    const auto reconnects = [&] { return m.headlessTransportDiagnostic().section(u'=', -1).toInt(); };
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return texts() == 1; }, 10s));
    const QString session = m.sessionID();
    const HubConfiguration configuration = *m.configuration();
    c.move(m);

    // The drop is answered by a two-second wait and a token request for the next connection, whose
    // refusal is the second failure in a row.
    ASSERT_TRUE(waitUntil([&] { return reconnects() == 2; }, 10s));
    const QString refused = QStringLiteral("Reconnecting: The realtime workspace changed.");
    if (c.framesTaken)
        EXPECT_TRUE(waitUntil([&] { return said.contains(refused); }));
    else
        EXPECT_TRUE(said.filter(QStringLiteral("Reconnecting:")).isEmpty()) << said.join(u'\n').toStdString();
    EXPECT_EQ(texts(), c.framesTaken ? 2 : 1);
    std::size_t opened = 0;
    for (const Json &entry : standIn().logEntries(m_cursor).entries)
        opened += entry["kind"] == "realtime" && entry.value("event", "") == "open" ? 1 : 0;
    EXPECT_EQ(opened, 1u);

    m.setSessionID(session);
    m.setConfiguration(configuration);
    awaitFor(m.closeSession(), 10s);
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedOn,
                         ::testing::Values(MovedCase{"AnotherSession", [](HubModel &m) { m.setSessionID(kElsewhere); },
                                                     false},
                                           MovedCase{"AnotherWorkspace",
                                                     [](HubModel &m) {
                                                         HubConfiguration configuration = *m.configuration();
                                                         configuration.tenantID = kCobalt;
                                                         m.setConfiguration(configuration);
                                                     },
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
