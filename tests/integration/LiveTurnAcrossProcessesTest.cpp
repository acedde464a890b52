// A turn the journal shows running runs only while a process runs it: one this window stopped, or
// whose process is gone, is not running when the window starts again on the same journal; one that
// another process really runs still is, until that process lets it go. The journal is written by
// other processes and read back by a window started after them, as a user's restart does.
#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

using namespace standinmodel;
using namespace scriptedturn;

namespace
{
const char *const kWorking = R"(["tavrilo_liaison","tavrilo_architect","tavrilo_builder"])";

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
    Json realtime = Json::object();
    realtime["*"] = {
        {"queue", Json::array()},
        {"default",
         {{"send", {send(sessionFrame(1, "metadata", {{"working", Json::parse(kWorking)}, {"parallel", true}}), 50)}},
          {"keepAliveMs", 1000}}}};
    useScenario(kAtlas, Json(), {{"turn", {{"*", {{"default", Json::object()}}}}}, {"realtime", realtime}});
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
} // namespace
