// Floods of realtime frames against the window's model, with the poll loop reading the journal
// every half second as in the window, and a headless export's model observing the same session:
// whatever the platform or the machine does meanwhile (a burst, a slow pending-input query, a full
// or unopenable journal, a journal lock another process keeps, a resend of the whole turn, twenty
// thousand running tool calls), the window's model, the journal and the export end equal to the
// same frames folded one by one, each frame once.
#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

#include "headless/LockHolder.h"

#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace standinmodel;
using namespace scriptedturn;

namespace
{
// What the platform and the machine do while the stream plays.
enum class Trouble {
    none,
    // Every pending-input query is answered after three seconds; a gate at the start asks for one.
    slowPendingQuery,
    // The journal cannot grow (a full disk) for two seconds, then can.
    fullJournal,
    // The journal's lock cannot be opened (as in a read-only folder) for two seconds.
    unopenableLock,
    // Another process holds the journal's lock for three seconds.
    lockHeld,
};

struct Stream
{
    const char *name;
    int frames;
    // Frames sent back to back, then a pause of `pauseMs`: the pace.
    int burst;
    int pauseMs;
    Trouble trouble = Trouble::none;
    // The first connection sends this many frames and drops; every later one sends the whole turn
    // again from its first frame.
    int dropAfter = 0;
    // Every frame starts a tool call that keeps running.
    bool toolStarts = false;
};

void PrintTo(const Stream &stream, std::ostream *os)
{
    *os << stream.name;
}

// The turn's frames: text, usage with a cost, and the architect's claims.
Json turnFrame(int seq, bool toolStart)
{
    if (toolStart)
        return sessionFrame(seq, "tool_start",
                            {{"id", "call-" + std::to_string(seq)}, {"name", "project_read"}, {"index", seq}});
    switch (seq % 4) {
    case 0:
        return sessionFrame(seq, "position", {{"position", "Claim " + std::to_string(seq)}, {"confidence", "high"}},
                            "tavrilo_architect");
    case 1:
        return sessionFrame(seq, "usage",
                            {{"totalTokens", 40},
                             {"cost", {{"status", "estimated_list_price"}, {"amount", 0.0001}, {"currency", "USD"}}}});
    default:
        return sessionFrame(seq, "text", {{"text", "w" + std::to_string(seq) + " "}});
    }
}

class Flood : public ModelAgainstStandIn, public ::testing::WithParamInterface<Stream>
{
public:
    Flood()
    {
        // The poll loop as the window runs it; the model's clock moves with real time, so that the
        // periodic pending-input query runs every two seconds.
        m_pollPause = 500ms;
        QObject::connect(&m_clockTick, &QTimer::timeout, [time = m_time] { time->now = time->now.addMSecs(250); });
        m_clockTick.start(250);
    }

    void TearDown() override
    {
        if (m_exportLive)
            m_exportLive->disconnect();
        m_export.reset();
        ModelAgainstStandIn::TearDown();
    }

    // Signed in to Atlas with the poll loop running, and a prompt typed.
    HubModel &ready()
    {
        signedIn().setPrompt(QStringLiteral("Flood the window"));
        return model();
    }

    std::vector<Json> frames() const
    {
        std::vector<Json> turn;
        if (GetParam().trouble == Trouble::slowPendingQuery)
            turn.push_back(sessionFrame(1, "hook", {{"phase", "approval_pending"}, {"toolUseId", "gate-1"}}));
        for (int seq = int(turn.size()) + 1; seq <= GetParam().frames; ++seq)
            turn.push_back(turnFrame(seq, GetParam().toolStarts));
        return turn;
    }

    // The realtime step that sends `turn` (up to `count` frames) at the case's pace, holding before
    // frame `holdAt` until the test releases "trouble".
    Json paced(const std::vector<Json> &turn, std::size_t count, int holdAt, bool dropAtEnd) const
    {
        Json actions = Json::array();
        for (std::size_t i = 0; i < count; ++i) {
            Json action = send(turn[i], i > 0 && i % std::size_t(GetParam().burst) == 0 ? GetParam().pauseMs : 0);
            if (int(i) + 1 == holdAt)
                action["hold"] = "trouble";
            actions.push_back(std::move(action));
        }
        if (dropAtEnd)
            actions.push_back({{"drop", true}});
        return {{"send", actions}, {"keepAliveMs", 1000}};
    }

    // A model of the window's workspace and session, with no journal and no poll loop; one that
    // takes frames has the identity token too.
    static std::unique_ptr<HubModel> sessionModel(const HubModel &window, bool takesFrames)
    {
        HubModel::Dependencies dependencies{std::make_shared<MemoryKeyring>(),
                                            [] { return std::make_unique<FollowingWebSession>(); }, {}};
        auto model = std::make_unique<HubModel>(std::move(dependencies));
        model->setConfiguration(window.configuration());
        model->setSessionID(window.sessionID());
        if (takesFrames)
            model->setIdentityToken(window.identityToken());
        // No working-tree read at a turn's end: the fixture project needs none.
        model->setChangesShuttingDown(true);
        return model;
    }

    // A model as the headless export runs one: signed in to the window's workspace and session,
    // fed by a subscription of its own frame by frame, with no journal and no poll loop.
    void startExport(const HubModel &window)
    {
        m_export = sessionModel(window, true);
        m_exportLive = std::make_unique<NativeLive>();
        const QString token = *window.identityToken();
        awaitFor(m_exportLive->connect(
            *window.configuration(), token, window.sessionID(),
            [token](CancelToken) -> QCoro::Task<QString> { co_return token; },
            [model = QPointer(m_export.get())](Json frame, CancelToken cancel) -> QCoro::Task<void> {
                if (model)
                    co_await model->receiveFrame(std::move(frame), std::move(cancel));
            }));
    }

    // The same frames folded one by one into a model of the window's session: each once, in order.
    std::unique_ptr<HubModel> fold(const HubModel &window, const std::vector<Json> &turn) const
    {
        auto folded = sessionModel(window, true);
        for (Json frame : turn) {
            frame["sessionId"] = json::toStd(window.sessionID());
            frame["tenantId"] = json::toStd(window.configuration()->tenantID);
            awaitFor(folded->receiveFrame(std::move(frame)));
        }
        return folded;
    }

    // The journal's frame events merged one by one into a model of the window's session, as a
    // window started later reads them.
    std::unique_ptr<HubModel> journalFold(const HubModel &window, const std::vector<WorkspaceEvent> &events) const
    {
        auto folded = sessionModel(window, false);
        for (const WorkspaceEvent &event : events)
            folded->mergeEvent(event);
        return folded;
    }

    // What the window shows of the turn: positions, usage and its cost, answers, the kept frames
    // and, for a model fed by frames, the running tool calls.
    static Json shown(HubModel &m, bool withTools)
    {
        Json positions = Json::array();
        for (const EventProjection::Position &p : m.eventProjection().positions)
            positions.push_back({json::toStd(p.owner), json::toStd(p.position)});
        Json usage = Json::object();
        for (auto it = m.usageByAgent().cbegin(); it != m.usageByAgent().cend(); ++it)
            usage[json::toStd(it.key())] = {it->tokens, it->estimatedAmount,
                                            json::toStd(it->currency.value_or(QString())), it->unknown};
        Json responses = Json::object();
        for (auto it = m.eventProjection().responses.cbegin(); it != m.eventProjection().responses.cend(); ++it)
            responses[json::toStd(it.key())] = json::toStd(it.value());
        Json kept = Json::array();
        for (const WorkspaceEvent &event : m.events())
            if (event.id.startsWith(QStringLiteral("frame:")))
                kept.push_back(json::toStd(event.id));
        Json view{{"positions", positions}, {"usage", usage}, {"responses", responses}, {"frames", kept}};
        if (withTools)
            view["tools"] = {m.activeTools().size(), m.activeToolsModel()->count(),
                             json::toStd(m.activeToolsModel()->idAt(m.activeToolsModel()->count() - 1))};
        return view;
    }

    QString frameID(const HubModel &window, int seq) const
    {
        return WorkspaceEvent::projectionID(
            Json{{"sessionId", json::toStd(window.sessionID())}, {"turnId", "t1"}, {"seq", seq}}, QString());
    }

    bool merged(const HubModel &m, const QString &id) const
    {
        return !m.events().isEmpty() && std::any_of(m.events().crbegin(), m.events().crend(),
                                                    [&](const WorkspaceEvent &e) { return e.id == id; });
    }

    std::unique_ptr<HubModel> m_export;
    std::unique_ptr<NativeLive> m_exportLive;
    QTimer m_clockTick;
};

// Keeps the process's files from growing past their size now (a full disk, for this process),
// until it is lifted; lifted at the latest when it goes.
class FullDisk
{
public:
    explicit FullDisk(qint64 size)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        struct rlimit full = m_before;
        full.rlim_cur = rlim_t(size);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    ~FullDisk() { lift(); }
    void lift()
    {
        if (std::exchange(m_lifted, true))
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    struct rlimit m_before
    {
    };
    void (*m_signal)(int) = nullptr;
    bool m_lifted = false;
};

TEST_P(Flood, EndsEqualToTheFramesFoldedOneByOne)
{
    const Stream &c = GetParam();
    HubModel &m = ready();
    const std::vector<Json> turn = frames();
    const int holdAt = c.trouble == Trouble::none || c.trouble == Trouble::slowPendingQuery ? 0 : c.frames / 3;
    std::vector<Json> connections;
    if (c.dropAfter > 0)
        connections.push_back(paced(turn, std::size_t(c.dropAfter), 0, true));
    connections.push_back(paced(turn, turn.size(), holdAt, false));
    Json extra = Json::object();
    if (c.trouble == Trouble::slowPendingQuery)
        extra["graphql"] = {{"NativePending", {{"default", {{"delayMs", 3000}}}}}};
    playTurn(Json::object(), connections, extra);
    QStringList said;
    // Lives no longer than `said`: the connection goes with it, whatever ends the test.
    const QObject listening;
    QObject::connect(&m, &HubModel::messageChanged, &listening, [&] { said.append(m.message()); });

    awaitFor(m.execute(), 30s);
    ASSERT_TRUE(m.running()) << m.message().toStdString();
    startExport(m);

    const QString journalFolder = m.log()->directory();
    if (holdAt > 0) {
        ASSERT_TRUE(standIn().waitForEntry(
            m_cursor, [](const Json &e) { return e["kind"] == "realtime" && e.value("event", "") == "held"; }, 30s));
        const QString cannot = QStringLiteral("The event journal cannot be written");
        const auto sentenceSaid = [&](const QString &start) {
            return std::any_of(said.cbegin(), said.cend(), [&](const QString &s) { return s.startsWith(start); });
        };
        switch (c.trouble) {
        case Trouble::fullJournal: {
            ASSERT_TRUE(waitUntil([&] { return m.frameJournal().waitingRecords() == 0; }, 10s));
            FullDisk full(QFileInfo(journalFolder + QStringLiteral("/events.jsonl")).size());
            ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=trouble").status, 200);
            ASSERT_TRUE(waitUntil([&] { return sentenceSaid(cannot); }, 20s)) << said.join(u'\n').toStdString();
            EXPECT_TRUE(m.message().contains(QStringLiteral("File too large"))) << m.message().toStdString();
            // The live turn is not followed meanwhile: what waits stays waiting.
            const QString lastShown = m.events().last().id;
            ASSERT_TRUE(pollPasses(3));
            EXPECT_EQ(m.events().last().id, lastShown);
            full.lift();
            break;
        }
        case Trouble::unopenableLock: {
            const QString lock = journalFolder + QStringLiteral("/events.lock");
            ASSERT_TRUE(QFile::remove(lock));
            ASSERT_TRUE(QDir().mkdir(lock));
            ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=trouble").status, 200);
            ASSERT_TRUE(waitUntil([&] { return sentenceSaid(cannot); }, 20s)) << said.join(u'\n').toStdString();
            ASSERT_TRUE(pollPasses(3));
            // The journal's reads fail as well; the status line keeps saying what the user must know.
            EXPECT_TRUE(m.message().startsWith(cannot)) << m.message().toStdString();
            ASSERT_TRUE(QDir().rmdir(lock));
            break;
        }
        case Trouble::lockHeld: {
            QProcess holder;
            ASSERT_NO_FATAL_FAILURE(startLockHolder(holder, journalFolder));
            const QString lastShown = m.events().last().id;
            ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=trouble").status, 200);
            // The window keeps showing what arrives while the journal waits for the lock.
            ASSERT_TRUE(waitUntil([&] { return m.frameJournal().waitingRecords() > 500; }, 10s));
            EXPECT_NE(m.events().last().id, lastShown);
            ASSERT_TRUE(waitUntil([&] { return m.frameJournal().heldLong(); }, 10s));
            EXPECT_EQ(m.message(), m.frameJournal().sentence());
            holder.closeWriteChannel();
            ASSERT_TRUE(holder.waitForFinished(5000));
            break;
        }
        case Trouble::none:
        case Trouble::slowPendingQuery:
            break;
        }
    }

    const QString last = frameID(m, c.frames);
    ASSERT_TRUE(waitUntil(
        [&] { return merged(m, last) && merged(*m_export, last) && m.frameJournal().waitingRecords() == 0; }, 90s))
        << m.message().toStdString() << " " << m.frameJournal().waitingRecords() << " waiting";
    // More passes of the poll loop (each waits for a slow pending query): a frame merged twice would
    // show now.
    const int passes = m_time->pauses + 3;
    ASSERT_TRUE(waitUntil([&] { return m_time->pauses >= passes; }, 30s));

    const std::unique_ptr<HubModel> folded = fold(m, turn);
    EXPECT_EQ(shown(m, true), shown(*folded, true));
    EXPECT_EQ(shown(*m_export, true), shown(*folded, true));

    // The journal holds every frame once, in the order sent, and folds to the same.
    std::vector<WorkspaceEvent> frameEvents;
    for (const WorkspaceEvent &event : journal())
        if (event.id.startsWith(QStringLiteral("frame:")))
            frameEvents.push_back(event);
    ASSERT_EQ(frameEvents.size(), std::size_t(c.frames));
    for (int seq = 1; seq <= c.frames; ++seq)
        ASSERT_EQ(frameEvents[std::size_t(seq - 1)].id, frameID(m, seq)) << seq;
    EXPECT_EQ(shown(*journalFold(m, frameEvents), false), shown(*folded, false));

    EXPECT_TRUE(m.headlessTransportDiagnostic().contains(
        QStringLiteral("reconnects=%1").arg(c.dropAfter > 0 ? 1 : 0)))
        << m.headlessTransportDiagnostic().toStdString();
    if (c.trouble == Trouble::fullJournal || c.trouble == Trouble::unopenableLock ||
        c.trouble == Trouble::lockHeld) {
        // Said, and its end said: the status line is never left saying what is no longer so.
        EXPECT_TRUE(said.contains(FrameJournal::recoveredSentence())) << said.join(u'\n').toStdString();
        EXPECT_NE(m.message(), m.frameJournal().sentence());
        EXPECT_TRUE(m.frameJournal().sentence().isEmpty());
    }
    awaitFor(m.closeSession(), 20s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Flood,
    ::testing::Values(Stream{"TwelveThousandAt12500PerSecond", 12000, 25, 2},
                      Stream{"TwelveThousandAt1220PerSecondWithASlowPendingQuery", 12000, 11, 9,
                             Trouble::slowPendingQuery},
                      Stream{"AFullJournalThenSpaceBack", 6000, 4, 2, Trouble::fullJournal},
                      Stream{"AJournalLockThatCannotBeOpened", 6000, 4, 2, Trouble::unopenableLock},
                      Stream{"AJournalLockAnotherProcessHolds", 6000, 4, 2, Trouble::lockHeld},
                      Stream{"AResendFromTheStartOfTheTurn", 12000, 25, 2, Trouble::none, 6000},
                      Stream{"TwentyThousandRunningToolCalls", 20000, 25, 2, Trouble::none, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
