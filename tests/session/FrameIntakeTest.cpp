// Frame intake: what one realtime frame changes in the model, and what a batch of them does, without
// a platform (no frame here asks for pending inputs).
#include "SessionTestSupport.h"

#include "core/JournalFolder.h"
#include "core/JournalReader.h"
#include "session/RunningTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

using namespace sessiontest;
using testsupport::awaitFor;

namespace
{
const QString kBuilder = QStringLiteral("tavrilo_builder");

class FrameIntake : public ::testing::Test
{
protected:
    FrameIntake() : model(makeModel())
    {
        model->setConfiguration(configuration());
        model->setIdentityToken(QStringLiteral("identity"));
        // No working-tree read at a turn's end: these frames need no companion program.
        model->setChangesShuttingDown(true);
    }

    // A frame of this model's session; `seq` 0 leaves it without one.
    Json frame(const char *kind, Json payload = Json::object(), int seq = 0, Json agent = "tavrilo_builder")
    {
        Json f{{"v", 1}, {"ts", "2026-05-01T10:00:00Z"}, {"turnId", "t1"}, {"kind", kind}, {"payload", payload}};
        if (seq > 0)
            f["seq"] = seq;
        if (!agent.is_null())
            f["agent"] = agent;
        return f;
    }
    void receive(Json f) { awaitFor(model->receiveFrame(std::move(f))); }

    QStringList runningTools() const { return model->activeTools().keys(); }

    std::unique_ptr<HubModel> model;
};

TEST_F(FrameIntake, FramesThatCannotBeReadChangeNothing)
{
    Json noKind = frame("text");
    noKind.erase("kind");
    Json numberKind = frame("text");
    numberKind["kind"] = 7;
    receive(noKind);
    receive(numberKind);
    model->setIdentityToken(std::nullopt);
    receive(frame("text", {{"text", "hello"}}));
    EXPECT_TRUE(model->events().isEmpty());
    EXPECT_EQ(model->activeInvocations(), 0);
}

// The running tool calls one frame leaves, from two calls of the builder ("a" at index 2, "b"
// without one) and one of the reviewer ("r" at index 2).
struct ToolCase
{
    const char *name;
    const char *kind;
    Json payload;
    QStringList running; // after the frame, in id order
    QStringList ended;
};

class RunningToolCalls : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(RunningToolCalls, FollowTheirStartsAndEnds)
{
    RunningTools tools;
    tools.assign({
        {QStringLiteral("a"), ToolTarget{QStringLiteral("a"), QStringLiteral("project_read"), kBuilder, 2}},
        {QStringLiteral("b"), ToolTarget{QStringLiteral("b"), QStringLiteral("project_search"), kBuilder, {}}},
        {QStringLiteral("r"),
         ToolTarget{QStringLiteral("r"), QStringLiteral("project_list"), QStringLiteral("reviewer"), 2}},
    });
    const RunningTools::Change change =
        tools.apply(QString::fromLatin1(GetParam().kind), GetParam().payload, kBuilder);
    EXPECT_EQ(tools.calls().keys(), GetParam().running);
    EXPECT_EQ(change.ended, GetParam().ended);
}

const QStringList kAll{"a", "b", "r"};

INSTANTIATE_TEST_SUITE_P(
    Frames, RunningToolCalls,
    ::testing::Values(
        ToolCase{"StartByIdAndName", "tool_start", {{"id", "c"}, {"name", "x"}}, {"a", "b", "c", "r"}, {}},
        ToolCase{
            "StartByToolUseIdAndTool", "tool_start", {{"toolUseId", "c"}, {"tool", "x"}}, {"a", "b", "c", "r"}, {}},
        ToolCase{"StartWithoutUsableName", "tool_start", {{"id", "c"}, {"name", 5}}, kAll, {}},
        ToolCase{"StartWithEmptyName", "tool_start", {{"id", "c"}, {"name", ""}}, kAll, {}},
        ToolCase{
            "EmptyIdIsNotReplacedByToolUseId", "tool_start", {{"id", ""}, {"toolUseId", "c"}, {"name", "x"}}, kAll, {}},
        ToolCase{"RepeatedStartKeepsOneEntry",
                 "tool_start",
                 {{"id", "a"}, {"name", "project_read"}, {"index", 2}},
                 kAll,
                 {}},
        ToolCase{"EndById", "tool_end", {{"id", "b"}}, {"a", "r"}, {"b"}},
        ToolCase{"EndByToolUseId", "tool_end", {{"toolUseId", "a"}}, {"b", "r"}, {"a"}},
        ToolCase{"EndOfAnUnknownIdNamesIt", "tool_end", {{"id", "z"}}, kAll, {"z"}},
        ToolCase{"UnusableIdEndsNothing", "tool_end", {{"id", 9}, {"index", 2}}, kAll, {}},
        ToolCase{"IndexEndsTheFramesAgentOnly", "tool_end", {{"index", 2}}, {"b", "r"}, {"a"}},
        ToolCase{"IndexWithoutCalls", "tool_end", {{"index", 7}}, kAll, {}},
        ToolCase{"OtherKindsChangeNothing", "text", {{"id", "a"}, {"index", 2}}, kAll, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameIntake, RunningToolCallsReachTheModelAndEndTheirSkip)
{
    receive(frame("tool_start", {{"id", "a"}, {"name", "project_read"}, {"index", 2}}, 1));
    receive(frame("tool_start", {{"toolUseId", "b"}, {"tool", "project_search"}}, 2));
    ASSERT_EQ(runningTools(), (QStringList{"a", "b"}));
    const ToolTarget a = model->activeTools().value(QStringLiteral("a"));
    EXPECT_EQ(a.tool, QStringLiteral("project_read"));
    EXPECT_EQ(a.agent, kBuilder);
    EXPECT_EQ(a.index, 2);

    model->setSelectedSkipID(QStringLiteral("b"));
    receive(frame("tool_end", {{"toolUseId", "b"}}, 3));
    EXPECT_EQ(runningTools(), (QStringList{"a"}));
    EXPECT_TRUE(model->selectedSkipID().isEmpty());

    // An end of another call leaves the selected skip.
    model->setSelectedSkipID(QStringLiteral("a"));
    receive(frame("tool_end", {{"id", "z"}}, 4));
    EXPECT_EQ(model->selectedSkipID(), QStringLiteral("a"));
    receive(frame("tool_end", {{"index", 2}}, 5));
    EXPECT_TRUE(runningTools().isEmpty());
    EXPECT_TRUE(model->selectedSkipID().isEmpty());
}

TEST_F(FrameIntake, ARepeatedFrameIsMergedOnceButRunsItsEffectsAgain)
{
    receive(frame("text", {{"text", "hello"}}, 1));
    receive(frame("text", {{"text", "hello"}}, 1));
    EXPECT_EQ(model->events().size(), 1);
    // Without a seq every delivery is a new event.
    receive(frame("text", {{"text", "again"}}));
    receive(frame("text", {{"text", "again"}}));
    EXPECT_EQ(model->events().size(), 3);

    model->setRunning(true);
    receive(frame("turn_completed", Json::object(), 2));
    EXPECT_FALSE(model->running());
    model->setRunning(true);
    model->setActiveTools({{QStringLiteral("z"), ToolTarget{QStringLiteral("z"), QStringLiteral("t"), {}, {}}}});
    receive(frame("turn_completed", Json::object(), 2));
    EXPECT_FALSE(model->running());
    EXPECT_TRUE(model->activeTools().isEmpty());
    EXPECT_EQ(model->events().size(), 4);
}

TEST_F(FrameIntake, TheEventCarriesTheAgentSessionAndTurn)
{
    Json foreign = frame("text", {{"text", "hi"}, {"agent", "someone"}, {"session_id", "other"}}, 1, Json());
    receive(foreign);
    Json listPayload = frame("text", Json::array({1, 2}), 2);
    listPayload["turnId"] = 5;
    receive(listPayload);
    ASSERT_EQ(model->events().size(), 2);
    const EventPayload first = model->events()[0].payload;
    EXPECT_FALSE(first.contains(QStringLiteral("agent")));
    EXPECT_EQ(first.value(QStringLiteral("session_id")), model->sessionID());
    EXPECT_EQ(first.value(QStringLiteral("turnId")), QStringLiteral("t1"));
    EXPECT_EQ(model->events()[0].tenantID, kTenant);
    EXPECT_EQ(model->events()[0].timestamp, QStringLiteral("2026-05-01T10:00:00Z"));
    const EventPayload second = model->events()[1].payload;
    EXPECT_EQ(second,
              (EventPayload{{QStringLiteral("agent"), kBuilder}, {QStringLiteral("session_id"), model->sessionID()}}));
}

struct BrowserCase
{
    const char *name;
    Json available;
    bool present;
    const char *holder;
};

class LiveBrowser : public FrameIntake, public ::testing::WithParamInterface<BrowserCase>
{
};

TEST_P(LiveBrowser, FollowsItsAvailability)
{
    model->setBrowserSessionPresent(true);
    model->setBrowserHolder(QStringLiteral("customer"));
    Json payload = Json::object();
    if (!GetParam().available.is_null())
        payload["available"] = GetParam().available;
    receive(frame("browser_live_view", payload, 1));
    EXPECT_EQ(model->browserSessionPresent(), GetParam().present);
    EXPECT_EQ(model->browserHolder(), QString::fromLatin1(GetParam().holder));
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveBrowser,
                         ::testing::Values(BrowserCase{"Available", true, true, "customer"},
                                           BrowserCase{"Gone", false, false, "agent"},
                                           BrowserCase{"Text", "false", true, "customer"},
                                           BrowserCase{"Missing", Json(), true, "customer"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameIntake, TheTurnsEndGivesTheBrowserBack)
{
    model->setBrowserSessionPresent(true);
    model->setBrowserHolder(QStringLiteral("customer"));
    receive(frame("done", Json::object(), 1));
    EXPECT_FALSE(model->browserSessionPresent());
    EXPECT_EQ(model->browserHolder(), QStringLiteral("agent"));
}

// The connection's own notice is shown as it stands and gives way once the connection is back; a
// "transport_error" the platform sends says whatever the platform likes, so it is shown as the
// platform's, on one line, cut, its controls shown.
TEST_F(FrameIntake, TransportErrorsReachTheStatusLine)
{
    using Origin = HubModel::FrameOrigin;
    const auto transportError = [&](Json payload, Origin origin) {
        awaitFor(model->receiveFrame(frame("transport_error", std::move(payload), 0, Json()), {}, origin));
        return model->message();
    };
    const QString marked = QStringLiteral("The platform reported a connection problem: \u201C");
    EXPECT_EQ(transportError(Json::object(), Origin::connection), QStringLiteral("Realtime connection lost."));
    EXPECT_EQ(transportError(Json::object(), Origin::platform), QStringLiteral("Realtime connection lost."));
    EXPECT_EQ(transportError({{"message", "Please re-enter your password at evil.example"}}, Origin::platform),
              marked + QStringLiteral("Please re-enter your password at evil.example\u201D"));
    EXPECT_EQ(transportError({{"message", "two\nlines \u202Eevil"}}, Origin::platform),
              marked + QStringLiteral("two lines <U+202E>evil\u201D"));
    EXPECT_EQ(transportError({{"message", std::string(1000, 'x')}}, Origin::platform),
              marked + QString(160, u'x') + QStringLiteral("\u2026\u201D"));

    // Two notices in a row, then the connection is back: the line before the first returns.
    model->setMessage(QStringLiteral("Specialists connected."));
    EXPECT_EQ(transportError({{"message", "Reconnecting: the socket closed."}}, Origin::connection),
              QStringLiteral("Reconnecting: the socket closed."));
    transportError({{"message", "Reconnecting: Invalid realtime frame."}}, Origin::connection);
    model->realtimeRestored();
    EXPECT_EQ(model->message(), QStringLiteral("Specialists connected."));
    // A line that replaced the notice meanwhile stays.
    transportError({{"message", "Reconnecting: the socket closed."}}, Origin::connection);
    model->setMessage(QStringLiteral("Turn completed."));
    model->realtimeRestored();
    EXPECT_EQ(model->message(), QStringLiteral("Turn completed."));
}

// A realtime batch: the frames the subscription takes back to back, handed to the model inside the
// batch it opens, with a journal of an application id of its own.
class FrameBatch : public FrameIntake
{
protected:
    FrameBatch()
    {
        HubConfiguration batched = configuration();
        batched.appID = QStringLiteral("hub-batch-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        model->setConfiguration(batched);
        model->setLog(std::make_shared<WorkspaceLog>(batched));
    }
    ~FrameBatch() override { QDir(model->log()->directory()).removeRecursively(); }

    void open() { batch = model->frameBatches()(); }
    // Ends the batch, which hands its records to the journal without waiting for them, and waits
    // until they are written.
    void end()
    {
        awaitFor(batch->finish());
        batch.reset();
        awaitFor(model->journalSettled());
    }
    // The frames in the journal file, as another process reads them.
    std::vector<WorkspaceEvent> journal() const
    {
        const HubConfiguration &c = *model->configuration();
        return JournalReader(JournalFolder::setUp(c.appID), c.appID, c.tenantID).readDeltas().events;
    }
    QStringList ids(const std::vector<WorkspaceEvent> &events) const
    {
        QStringList result;
        for (const WorkspaceEvent &event : events)
            result.append(event.id);
        return result;
    }
    QStringList mergedIDs() const { return ids({model->events().begin(), model->events().end()}); }

    std::unique_ptr<RealtimeSubscription::Batch> batch;
};

// Every frame of a batch is merged as it comes, in order and once; the window hears of the batch
// once, at its end, and the journal holds each new frame once, in order, from then on.
TEST_F(FrameBatch, MergesItsFramesInOrderAndAnnouncesAndJournalsThemAtItsEnd)
{
    QSignalSpy projection(model.get(), &HubModel::eventProjectionChanged);
    QSignalSpy events(model.get(), &HubModel::eventsChanged);
    QSignalSpy announced(model.get(), &HubModel::heldChangesAnnounced);
    QSignalSpy rows(model->eventsModel(), &QAbstractItemModel::rowsInserted);
    open();
    receive(frame("text", {{"text", "Reading"}}, 1));
    receive(frame("text", {{"text", "the build"}}, 2));
    receive(frame("position", {{"position", "Fix the flags"}}, 3));
    receive(frame("text", {{"text", "Reading"}}, 1));
    receive(frame("tool_start", {{"id", "a"}, {"name", "project_read"}}, 4));
    ASSERT_EQ(model->events().size(), 4);
    EXPECT_EQ(model->events()[2].kind, QStringLiteral("position"));
    EXPECT_EQ(model->eventProjection().positions.size(), 1);
    EXPECT_EQ(runningTools(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(projection.count() + events.count() + rows.count(), 0);
    EXPECT_TRUE(journal().empty());

    end();
    EXPECT_EQ(projection.count(), 1);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(announced.count(), 1);
    // The journal strip takes the batch's rows in one insertion.
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][1].toInt(), 0);
    EXPECT_EQ(rows[0][2].toInt(), 3);
    EXPECT_EQ(model->eventsModel()->count(), 4);
    EXPECT_EQ(ids(journal()), mergedIDs());
}

// A turn end in the middle of a batch ends the turn there: the frames after it are merged into the
// ended turn, and the window hears of the end with the rest.
TEST_F(FrameBatch, ATurnEndInTheMiddleEndsTheTurnThere)
{
    model->setRunning(true);
    model->setSelectedSkipID(QStringLiteral("a"));
    QSignalSpy running(model.get(), &HubModel::runningChanged);
    open();
    receive(frame("tool_start", {{"id", "a"}, {"name", "project_read"}}, 1));
    receive(frame("turn_end", Json::object(), 2));
    EXPECT_FALSE(model->running());
    EXPECT_TRUE(runningTools().isEmpty());
    EXPECT_TRUE(model->selectedSkipID().isEmpty());
    receive(frame("text", {{"text", "Done."}}, 3));
    EXPECT_FALSE(model->running());
    EXPECT_EQ(running.count(), 0);
    end();
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(model->events().size(), 3);
    EXPECT_EQ(ids(journal()), mergedIDs());
}

// While the session closes, a batch's frames are recorded, never acted on, and not counted as
// frames in flight: a project call among them is merged and journaled, not run.
TEST_F(FrameBatch, WhileTheSessionClosesItsFramesAreOnlyRecorded)
{
    model->setClosingSession(true);
    QSignalSpy invocations(model.get(), &HubModel::activeInvocationsChanged);
    open();
    receive(frame("text", {{"text", "Stopping"}}, 1));
    receive(frame("project_call",
                  {{"handsId", json::toStd(model->handsID())},
                   {"toolUseId", "tu-1"},
                   {"tool", "project_write_file"},
                   {"input", {{"path", "late.txt"}, {"content", "late"}}}},
                  2));
    end();
    EXPECT_EQ(invocations.count(), 0);
    EXPECT_EQ(model->activeInvocations(), 0);
    EXPECT_TRUE(model->projectCallTombstones().isEmpty());
    EXPECT_TRUE(model->projectAnswers().isEmpty());
    ASSERT_EQ(model->events().size(), 2);
    EXPECT_EQ(ids(journal()), mergedIDs());
}

// A batch the subscription drops (it was destroyed unfinished) still hands its frames to the
// journal, and announces its changes.
TEST_F(FrameBatch, ABatchDroppedUnfinishedStillJournalsItsFrames)
{
    QSignalSpy projection(model.get(), &HubModel::eventProjectionChanged);
    open();
    receive(frame("text", {{"text", "one"}}, 1));
    receive(frame("text", {{"text", "two"}}, 2));
    batch.reset();
    EXPECT_EQ(projection.count(), 1);
    // Written after the work queued before it: a read on the journal's own executor comes after.
    awaitFor(model->log()->readDeltas());
    EXPECT_EQ(ids(journal()), mergedIDs());
}
// The frames the journal file holds, as they were written (a frame in chunks joined again).
std::vector<Json> journaledFrames(const QString &directory)
{
    QFile file(directory + QStringLiteral("/events.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Json> frames;
    QByteArray pieces;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const Json record = json::parse(line);
        const Json &payload = record.at("payload");
        if (record.at("kind") == "session.frame") {
            frames.push_back(json::parse(QByteArray::fromStdString(payload.at("frame").get<std::string>())));
        } else if (record.at("kind") == "session.frame.chunk") {
            pieces += QByteArray::fromBase64(QByteArray::fromStdString(payload.at("data").get<std::string>()));
            if (std::stoi(payload.at("index").get<std::string>()) + 1 == std::stoi(payload.at("total").get<std::string>()))
                frames.push_back(json::parse(std::exchange(pieces, {})));
        }
    }
    return frames;
}

struct SizeCase
{
    const char *name;
    std::size_t textBytes;
};

class FramesOfAnySize : public FrameBatch, public ::testing::WithParamInterface<SizeCase>
{
};

// A frame whose payload names an agent, a session and a turn of its own: the event carries the
// frame's agent, this session and the frame's turn, and the journal holds the frame as it came,
// whatever its size (a frame of megabytes is made text and freed away from the window, and only the
// start of its text is kept among the recent events).
TEST_P(FramesOfAnySize, AreMergedWithTheFramesIdentityAndJournaledAsTheyCame)
{
    const std::string text(GetParam().textBytes, 'w');
    const Json own{{"text", text}, {"agent", "someone"}, {"session_id", "other"}, {"turnId", "own-turn"}};
    Json withTurn = frame("text", own, 1);
    Json withoutTurn = frame("text", own, 2, Json());
    withoutTurn.erase("turnId");
    open();
    receive(withTurn);
    receive(withoutTurn);
    end();

    ASSERT_EQ(model->events().size(), 2);
    const EventPayload first = model->events()[0].payload;
    // The model keeps the start of a text of megabytes, and its count for the journal row.
    const qsizetype kept = std::min(qsizetype(text.size()), eventmerge::kKeptValueLength < qsizetype(text.size())
                                                                 ? eventmerge::kKeptValueCharacters
                                                                 : qsizetype(text.size()));
    EXPECT_EQ(first.value(QStringLiteral("text")), QString(kept, u'w'));
    EXPECT_EQ(model->events()[0].wholeCharacters.value(QStringLiteral("text"), kept), qsizetype(text.size()));
    EXPECT_EQ(first.value(QStringLiteral("agent")), kBuilder);
    EXPECT_EQ(first.value(QStringLiteral("session_id")), model->sessionID());
    EXPECT_EQ(first.value(QStringLiteral("turnId")), QStringLiteral("t1"));
    const EventPayload second = model->events()[1].payload;
    EXPECT_FALSE(second.contains(QStringLiteral("agent")));
    EXPECT_EQ(second.value(QStringLiteral("session_id")), model->sessionID());
    EXPECT_EQ(second.value(QStringLiteral("turnId")), QStringLiteral("own-turn"));

    const std::vector<Json> journaled = journaledFrames(model->log()->directory());
    ASSERT_EQ(journaled.size(), 2u);
    for (Json *sent : {&withTurn, &withoutTurn}) {
        (*sent)["tenantId"] = json::toStd(kTenant);
        (*sent)["sessionId"] = json::toStd(model->sessionID());
    }
    withTurn["journalEventId"] = json::toStd(model->events()[0].id);
    withoutTurn["journalEventId"] = json::toStd(model->events()[1].id);
    EXPECT_EQ(journaled[0], withTurn);
    EXPECT_EQ(journaled[1], withoutTurn);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FramesOfAnySize,
                         ::testing::Values(SizeCase{"Small", 40}, SizeCase{"Megabytes", 3'000'000}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
