// A turn the journal shows running runs only while a process runs it: one this window stopped, or
// whose process is gone, is not running when the window starts again on the same journal; one that
// another process really runs still is, until that process lets it go. The journal is written by
// other processes and read back by a window started after them, as a user's restart does.
#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

#include "core/JournalFolder.h"
#include "core/LiveSessionMark.h"

#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace standinmodel;
using namespace scriptedturn;

namespace
{
const char *const kWorking = R"(["tavrilo_liaison","tavrilo_architect","tavrilo_builder"])";
const QString kWaitingForMark =
    QStringLiteral("Waiting for another process to release this project's live session\u2026");

class LiveTurnAcrossProcesses : public ModelAgainstStandIn
{
public:
    // The window quits and starts again on the same journal, signed in as it was.
    HubModel &restart()
    {
        if (m_model) {
            const Job previous = m_start;
            previous.cancel();
            EXPECT_TRUE(waitUntil([&] { return previous.isFinished(); }));
            awaitFor(m_model->stopLedgerRefresh());
            m_model.reset();
        }
        start();
        EXPECT_EQ(model().message(), kReady);
        return model();
    }

    // Another process writes that the specialists of `session` are at work.
    void workingInAnotherProcess(const QString &session)
    {
        appendFromAnotherProcess(QStringLiteral("metadata"), {{QStringLiteral("working"), QString::fromLatin1(kWorking)},
                                                              {QStringLiteral("session_id"), session}});
    }
    // Plays a turn whose specialists are at work.
    void playWorkingTurn()
    {
        Json realtime = Json::object();
        realtime["*"] = {
            {"queue", Json::array()},
            {"default",
             {{"send",
               {send(sessionFrame(1, "metadata", {{"working", Json::parse(kWorking)}, {"parallel", true}}), 50)}},
              {"keepAliveMs", 1000}}}};
        useScenario(kAtlas, Json(), {{"turn", {{"*", {{"default", Json::object()}}}}}, {"realtime", realtime}});
    }
    // Another process that holds `session`'s live mark exclusively (for at most 30 s); returns once
    // it holds it.
    std::unique_ptr<QProcess> holdMarkExclusively(const QString &session)
    {
        const JournalFolder folder = JournalFolder::setUp(m_appID);
        folder.privateFolder(QStringLiteral("live"));
        auto holder = std::make_unique<QProcess>();
        holder->start(
            QCoreApplication::applicationDirPath() + QStringLiteral("/journal_lock_holder"),
            {folder.directory(), QStringLiteral("live/") + session + QStringLiteral(".lock"), QStringLiteral("30")});
        EXPECT_TRUE(holder->waitForReadyRead(10000) && holder->readLine().startsWith("locked"))
            << holder->readAllStandardError().toStdString();
        return holder;
    }
    // Starts a turn of `m` while another process, `holder`, holds its session's mark exclusively;
    // returns once the start says that it waits for the mark, with the flag of the start's end.
    std::shared_ptr<bool> startWhileTheMarkIsHeldElsewhere(HubModel &m, std::unique_ptr<QProcess> &holder)
    {
        m.setPrompt(QStringLiteral("Fix the failing build"));
        playWorkingTurn();
        holder = holdMarkExclusively(m.sessionID());
        auto started = launch(m.execute());
        EXPECT_TRUE(waitUntil([&] { return m.message() == kWaitingForMark; }, 10s)) << m.message().toStdString();
        return started;
    }
    // Whether another process holds `session`'s mark exclusively now: a shared lock is refused.
    bool markHeldExclusively(const QString &session) const
    {
        const QByteArray path = QFile::encodeName(markPath(session));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool refused = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return refused;
    }
    QString markPath(const QString &session) const
    {
        return JournalFolder::setUp(m_appID).directory() + QStringLiteral("/live/") + session + QStringLiteral(".lock");
    }

    bool merged(const HubModel &m, const char *kind) const
    {
        const QList<WorkspaceEvent> &events = m.events();
        return std::any_of(events.cbegin(), events.cend(),
                           [&](const WorkspaceEvent &e) { return e.kind == QLatin1StringView(kind); });
    }
};

// The turn ran here and was stopped, as the project button stops it; after the restart the journal's
// last word on it is still its working specialists, yet it is not running.
TEST_F(LiveTurnAcrossProcesses, ATurnThisWindowStoppedIsNotRunningAfterARestart)
{
    HubModel &before = signedIn();
    before.setPrompt(QStringLiteral("Fix the failing build"));
    playWorkingTurn();
    awaitFor(before.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return !before.activeSpecialists().isEmpty(); }, 10s)) << before.message().toStdString();
    awaitFor(before.closeSession(), 10s);
    EXPECT_FALSE(before.running());

    HubModel &after = restart();
    ASSERT_TRUE(waitUntil([&] { return merged(after, "metadata"); }, 10s)) << "the journal was not read again";
    ASSERT_TRUE(pollPasses(2));
    EXPECT_FALSE(after.running());
    EXPECT_TRUE(after.activeSpecialists().isEmpty());
}

// Another process ran the turn and is gone: not running. Another process runs it: running here,
// observed, for as long as that process runs it.
TEST_F(LiveTurnAcrossProcesses, ATurnOfAnotherProcessRunsWhileThatProcessRunsIt)
{
    const QString session = signedIn().sessionID();
    workingInAnotherProcess(session);
    HubModel &gone = restart();
    ASSERT_TRUE(waitUntil([&] { return merged(gone, "metadata"); }, 10s));
    ASSERT_TRUE(pollPasses(2));
    EXPECT_FALSE(gone.running()) << "a turn whose process is gone";

    const std::unique_ptr<QProcess> other = runSessionInAnotherProcess(session);
    workingInAnotherProcess(session);
    HubModel &observing = restart();
    ASSERT_TRUE(waitUntil([&] { return merged(observing, "metadata"); }, 10s));
    ASSERT_TRUE(pollPasses(3));
    EXPECT_TRUE(observing.running()) << "a turn another process runs";
    EXPECT_FALSE(observing.activeSessionID());
    EXPECT_FALSE(observing.activeSpecialists().isEmpty());

    endProcess(*other);
    EXPECT_TRUE(waitUntil([&] { return !observing.running(); }, 10s)) << "the other process let it go";
}

// Another process holds this project's live mark exclusively (a process that was stopped, a tool
// that locks the folder's files). Starting a turn never waits for it on the window's thread: while
// it holds, the window's timers fire and the status line says what the start waits for; once it
// lets go, the turn starts, holding the mark; when the session closes, the mark's file goes.
TEST_F(LiveTurnAcrossProcesses, AMarkHeldElsewhereNeverHoldsTheWindowAndTheTurnStartsOnceItIsFree)
{
    HubModel &m = signedIn();
    const QString session = m.sessionID();
    std::unique_ptr<QProcess> holder;
    const auto started = startWhileTheMarkIsHeldElsewhere(m, holder);
    ASSERT_EQ(m.message(), kWaitingForMark);
    // The window's thread goes on with its events while the other process holds the mark: a timer
    // of the window fires again and again, each time with the mark still held elsewhere.
    int firedWhileHeld = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { firedWhileHeld += markHeldExclusively(session) ? 1 : 0; });
    tick.start(10);
    EXPECT_TRUE(waitUntil([&] { return firedWhileHeld >= 5; }, 10s)) << "the window's timer stopped";
    tick.stop();
    EXPECT_FALSE(*started);
    EXPECT_TRUE(requests("NativeStart").empty());
    EXPECT_FALSE(m.running());

    endProcess(*holder);
    ASSERT_TRUE(waitUntil([&] { return *started; }, 10s)) << "the turn did not start once the mark was free";
    EXPECT_EQ(m.message(), QStringLiteral("Specialists connected."));
    EXPECT_EQ(requests("NativeStart").size(), 1u);
    EXPECT_EQ(m.activeSessionID(), session);
    EXPECT_TRUE(LiveSessionMark::heldAnywhere(JournalFolder::setUp(m_appID), session));

    awaitFor(m.closeSession(), 10s);
    EXPECT_FALSE(LiveSessionMark::heldAnywhere(JournalFolder::setUp(m_appID), session));
    EXPECT_FALSE(QFileInfo::exists(markPath(session))) << "the mark's file outlived its last owner";
}

// A mark another process keeps past the start's patience: the turn does not start, and the status
// line says why; nothing was asked of the platform.
TEST_F(LiveTurnAcrossProcesses, AMarkHeldPastThePatienceSaysWhyTheTurnDidNotStart)
{
    HubModel &m = signedIn();
    const QString session = m.sessionID();
    std::unique_ptr<QProcess> holder;
    const auto started = startWhileTheMarkIsHeldElsewhere(m, holder);
    ASSERT_EQ(m.message(), kWaitingForMark);
    m_time->now = m_time->now.addSecs(11);
    ASSERT_TRUE(waitUntil([&] { return *started; }, 10s)) << "the start went on waiting";
    EXPECT_EQ(m.message(), QStringLiteral("Another process kept this project's live session locked, so the turn "
                                          "did not start. Try again once it has let go."));
    EXPECT_TRUE(requests("NativeStart").empty());
    EXPECT_FALSE(m.running());
    EXPECT_FALSE(m.activeSessionID());
    EXPECT_TRUE(markHeldExclusively(session));
    endProcess(*holder);
}
} // namespace
