/*
 * Tests how HubModel::mergeEvent takes one WorkspaceEvent into the model. They cover which events
 * it refuses by application, workspace and session, and how it drops a repeated id. They also
 * cover how many recent events and ids it keeps, how it shortens huge texts, and how an event
 * moves the running flag, the pending-input generation, the team revision and per-agent usage.
 * Most tests build a fresh model through the EventMerge fixture, which sets a configuration and
 * this session id before any merge. They check the results through the model's getters and change
 * signals.
 */
#include "SessionTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sessiontest;

namespace
{
using sessiontest::PrintTo;

// The session id of every fixture model; cases insert it as the payload's "session_id" to mark an
// event as this session's.
const QString kSession = QStringLiteral("prj-0123456789abcdef0123456789abcdef01234567");

class EventMerge : public ::testing::Test
{
protected:
    // The configuration must be in place before any merge: NothingMergesWithoutAConfiguration
    // shows that a model without one refuses every event.
    EventMerge() : model(makeModel())
    {
        model->setConfiguration(configuration());
        model->setSessionID(kSession);
    }

    // Counts every change signal of the model's stored values.
    std::vector<std::unique_ptr<QSignalSpy>> spyOnEverything()
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // Starting at propertyOffset watches only properties HubModel declares itself, not
        // inherited QObject ones; a property without a notify signal is skipped, since QSignalSpy
        // needs a signal.
        const QMetaObject &meta = HubModel::staticMetaObject;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            if (meta.property(i).hasNotifySignal())
                spies.push_back(std::make_unique<QSignalSpy>(model.get(), meta.property(i).notifySignal()));
        return spies;
    }
    // A total of zero means no watched property announced a change.
    static qsizetype total(const std::vector<std::unique_ptr<QSignalSpy>> &spies)
    {
        qsizetype sum = 0;
        for (const auto &spy : spies)
            sum += spy->count();
        return sum;
    }

    std::unique_ptr<HubModel> model;
};

// One filter case: change edits the default event before it is merged, and merged is what
// mergeEvent must return.
struct FilterCase
{
    const char *name;
    std::function<void(WorkspaceEvent &)> change;
    bool merged;
};

class EventFilter : public EventMerge, public ::testing::WithParamInterface<FilterCase>
{
};

// A refused event leaves nothing behind: not its effects, and not its id, so the same id still
// merges when it arrives for this application, workspace and session.
TEST_P(EventFilter, TakesOnlyEventsOfThisAppWorkspaceAndSession)
{
    WorkspaceEvent e = event(QStringLiteral("e1"), "tool_start", {{"agent", QStringLiteral("tavrilo_builder")}});
    GetParam().change(e);
    // The spies are attached after the edit and before the merge, so only signals raised by the
    // merge are counted.
    const auto spies = spyOnEverything();

    EXPECT_EQ(model->mergeEvent(e), GetParam().merged);
    // Only refused cases go on to check that nothing was left behind.
    if (GetParam().merged)
        return;
    EXPECT_EQ(total(spies), 0);
    EXPECT_TRUE(model->events().isEmpty());
    EXPECT_EQ(model->pendingInputGeneration(), 0);

    // The same id "e1", now unedited, is accepted, which shows the refusal did not record the id
    // as merged.
    EXPECT_TRUE(model->mergeEvent(event(QStringLiteral("e1"), "tool_start")));
}

// The application id is compared case-sensitively (app_differs_in_case is refused); an empty
// payload or no session key is accepted.
INSTANTIATE_TEST_SUITE_P(
    EventMerge, EventFilter,
    ::testing::Values(
        FilterCase{"plain", [](WorkspaceEvent &) {}, true},
        FilterCase{"empty_payload", [](WorkspaceEvent &e) { e.payload.clear(); }, true},
        FilterCase{"other_app", [](WorkspaceEvent &e) { e.appID = QStringLiteral("hub-other"); }, false},
        FilterCase{"other_workspace", [](WorkspaceEvent &e) { e.tenantID = QStringLiteral("tenant-b"); }, false},
        FilterCase{"app_differs_in_case", [](WorkspaceEvent &e) { e.appID = e.appID.toUpper(); }, false},
        FilterCase{"this_session", [](WorkspaceEvent &e) { e.payload.insert(QStringLiteral("session_id"), kSession); },
                   true},
        FilterCase{"other_session",
                   [](WorkspaceEvent &e) { e.payload.insert(QStringLiteral("session_id"), QStringLiteral("S2")); },
                   false},
        FilterCase{"other_session_camel_case",
                   [](WorkspaceEvent &e) { e.payload.insert(QStringLiteral("sessionId"), QStringLiteral("S2")); },
                   false},
        FilterCase{"snake_case_wins_over_camel_case",
                   [](WorkspaceEvent &e) {
                       // With both keys present, "session_id" decides: here it names this session,
                       // so the conflicting camel-case value is ignored.
                       e.payload.insert(QStringLiteral("session_id"), kSession);
                       e.payload.insert(QStringLiteral("sessionId"), QStringLiteral("S2"));
                   },
                   true},
        FilterCase{"snake_case_refuses_despite_camel_case",
                   [](WorkspaceEvent &e) {
                       // The mirror case: "session_id" names another session and refuses the
                       // event, even though "sessionId" matches.
                       e.payload.insert(QStringLiteral("session_id"), QStringLiteral("S2"));
                       e.payload.insert(QStringLiteral("sessionId"), kSession);
                   },
                   false},
        FilterCase{"command_of_other_session",
                   [](WorkspaceEvent &e) {
                       // A "command." kind is accepted from another session, but still refused
                       // from another workspace (see the next case).
                       e.kind = QStringLiteral("command.interrupt");
                       e.payload.insert(QStringLiteral("session_id"), QStringLiteral("S2"));
                   },
                   true},
        FilterCase{"command_of_other_workspace",
                   [](WorkspaceEvent &e) {
                       e.kind = QStringLiteral("command.interrupt");
                       e.tenantID = QStringLiteral("tenant-b");
                   },
                   false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventMerge, NothingMergesWithoutAConfiguration)
{
    // Clearing the configuration refuses the event; setting it back lets the very same id merge,
    // so the refusal recorded nothing.
    model->setConfiguration(std::nullopt);
    EXPECT_FALSE(model->mergeEvent(event(QStringLiteral("e1"), "text")));
    model->setConfiguration(configuration());
    EXPECT_TRUE(model->mergeEvent(event(QStringLiteral("e1"), "text")));
}

// The same event arrives through the journal and through the realtime subscription.
TEST_F(EventMerge, ARepeatedIdChangesNothing)
{
    const WorkspaceEvent done = event(QStringLiteral("e1"), "done");
    model->setRunning(true);
    ASSERT_TRUE(model->mergeEvent(done));
    // The "done" merge cleared running; setting it again lets the repeat show it would not clear
    // it a second time.
    model->setRunning(true);
    const auto spies = spyOnEverything();

    EXPECT_FALSE(model->mergeEvent(done));
    // A different kind under the same id is refused too: the id alone decides.
    EXPECT_FALSE(model->mergeEvent(event(QStringLiteral("e1"), "usage", {{"agent", QStringLiteral("tavrilo_a")}})));
    EXPECT_EQ(total(spies), 0);
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->events().size(), 1);
    // The generation of 1 comes from the first "done" merge; the refused repeats do not raise it.
    EXPECT_EQ(model->pendingInputGeneration(), 1);
}

TEST_F(EventMerge, KeepsTheLast200Events)
{
    // 201 events go in; the oldest, "e1", falls out, leaving e2 to e201.
    for (int i = 1; i <= 201; ++i)
        ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("e%1").arg(i), "text")));
    ASSERT_EQ(model->events().size(), 200);
    EXPECT_EQ(model->events().first().id, QStringLiteral("e2"));
    EXPECT_EQ(model->events().last().id, QStringLiteral("e201"));
}

// A text of megabytes is merged whole (the streamed answer takes its end) and kept among the recent
// events as its start and its count of user-perceived characters; a text at the limit stays whole.
TEST_F(EventMerge, AHugeTextIsKeptAsItsStartAndItsCount)
{
    // "e" and a combining acute accent: two UTF-16 units, one character.
    const QString accented = QStringLiteral("e\u0301");
    // The huge text is kKeptValueLength/2 accented pairs, that is kKeptValueLength UTF-16 units,
    // plus "end". It is 3 units over the limit and holds kKeptValueLength/2 + 3 characters.
    // atLimit is exactly kKeptValueLength units long.
    const QString huge = accented.repeated(eventmerge::kKeptValueLength / 2) + QStringLiteral("end");
    const QString atLimit = QString(eventmerge::kKeptValueLength, u'x');
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("e1"), "text",
                                        {{"agent", QStringLiteral("tavrilo_builder")}, {"text", huge}})));
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("e2"), "text", {{"text", atLimit}})));

    const WorkspaceEvent &kept = model->events().at(0);
    // The kept start is kKeptValueCharacters whole characters, so no accent is split from its "e".
    EXPECT_EQ(kept.payload.value(QStringLiteral("text")), accented.repeated(eventmerge::kKeptValueCharacters));
    EXPECT_EQ(kept.payload.value(QStringLiteral("agent")), QStringLiteral("tavrilo_builder"));
    // wholeCharacters lists only the values that were shortened; "agent" is short and is absent.
    EXPECT_EQ(kept.wholeCharacters,
              (QMap<QString, qsizetype>{{QStringLiteral("text"), eventmerge::kKeptValueLength / 2 + 3}}));
    // The streamed response is built from the whole text before shortening, so its end survives.
    EXPECT_TRUE(model->eventProjection().responses.value(QStringLiteral("tavrilo_builder")).endsWith(u"end"));
    EXPECT_EQ(model->events().at(1).payload.value(QStringLiteral("text")), atLimit);
    EXPECT_TRUE(model->events().at(1).wholeCharacters.isEmpty());

    // A count worked out before (on a large frame's worker) is the one kept.
    WorkspaceEvent counted = event(QStringLiteral("e3"), "text", {{"text", huge}});
    // A count already present is kept by eventmerge::kept rather than counted again.
    counted.wholeCharacters.insert(QStringLiteral("text"), 7);
    EXPECT_EQ(eventmerge::kept(counted).wholeCharacters.value(QStringLiteral("text")), 7);
}

TEST_F(EventMerge, ForgetsTheOldestIdAfter4096Others)
{
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("first"), "text")));
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("second"), "text")));
    // "first", "second" and 4095 others make 4097 ids, one more than the 4096 held, so only
    // "first" drops out.
    for (int i = 0; i < 4095; ++i)
        ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("other-%1").arg(i), "text")));
    // "first" is forgotten now; "second" is still among the last 4096.
    EXPECT_FALSE(model->mergeEvent(event(QStringLiteral("second"), "text")));
    // Merging "first" again is accepted, and its id is then held once more.
    EXPECT_TRUE(model->mergeEvent(event(QStringLiteral("first"), "text")));
    EXPECT_FALSE(model->mergeEvent(event(QStringLiteral("first"), "text")));
}

TEST(MergedIDs, HoldsAtMost4096OtherIdsOldestOut)
{
    eventmerge::MergedIDs ids;
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(ids.insert(QString::number(i)));
    // 5000 inserts with room for 4096: the oldest 904 ids, 0 to 903, are dropped in insertion
    // order.
    EXPECT_EQ(ids.otherIDs(), 4096);
    EXPECT_FALSE(ids.contains(QStringLiteral("903")));
    EXPECT_TRUE(ids.contains(QStringLiteral("904")));
    // Inserting an id that is already held returns false and leaves the count at 4096.
    EXPECT_FALSE(ids.insert(QStringLiteral("4999")));
    EXPECT_EQ(ids.otherIDs(), 4096);
}

// The ids of a turn's frames, however many, whether they come live or read back from the journal:
// a platform that sends the whole turn again, or a journal read that returns frames merged long
// before, merges nothing twice.
TEST_F(EventMerge, AFrameOfTheTurnMergesOnceHoweverManyCameBetween)
{
    // Frame ids come from session, turn and seq. All 12000 of them stay recognised, well past the
    // 4096 limit on other ids.
    const auto frameID = [](int seq) {
        return WorkspaceEvent::projectionID(Json{{"sessionId", kSession.toStdString()}, {"turnId", "t1"}, {"seq", seq}},
                                            QString());
    };
    constexpr int kTurn = 12000;
    for (int seq = 1; seq <= kTurn; ++seq)
        ASSERT_TRUE(model->mergeEvent(event(frameID(seq), "text")));
    for (int seq = 1; seq <= kTurn; ++seq)
        ASSERT_FALSE(model->mergeEvent(event(frameID(seq), "text"))) << seq;
    // The next seq of the same turn is still new and becomes the latest event.
    EXPECT_TRUE(model->mergeEvent(event(frameID(kTurn + 1), "text")));
    EXPECT_EQ(model->events().last().id, frameID(kTurn + 1));
}

// One running-flag case: a working value of nullopt means no "working" key at all, while an empty
// list sends "[]".
struct RunningCase
{
    const char *name;
    const char *kind;
    std::optional<QStringList> working; // the roles named in "working", by seat
    bool runningBefore;
    bool runningAfter;
};

class RunningFlag : public EventMerge, public ::testing::WithParamInterface<RunningCase>
{
};

TEST_P(RunningFlag, FollowsPresenceThenTurnEnds)
{
    const RunningCase &c = GetParam();
    model->setRunning(c.runningBefore);
    WorkspaceEvent e = event(QStringLiteral("e1"), c.kind);
    if (c.working) {
        Json list = Json::array();
        for (const QString &role : *c.working)
            list.push_back(role.toStdString());
        // The working roles travel as JSON array text inside a payload string.
        e.payload.insert(QStringLiteral("working"), QString::fromUtf8(json::dump(list)));
    }
    ASSERT_TRUE(model->mergeEvent(e));
    EXPECT_EQ(model->running(), c.runningAfter);
}

const QString kRole = NativePresence::roles().value(1);

// A "status" event sets running from the working list: a non-empty list starts it, an empty list
// stops it, and no list leaves it as it was. done, turn_end, turn_completed and error stop it even
// while someone works; tool_end leaves it.
INSTANTIATE_TEST_SUITE_P(EventMerge, RunningFlag,
                         ::testing::Values(RunningCase{"someone_works", "status", QStringList{kRole}, false, true},
                                           RunningCase{"nobody_works", "status", QStringList{}, true, false},
                                           RunningCase{"no_working_entry", "status", std::nullopt, true, true},
                                           RunningCase{"turn_end_while_someone_works", "done", QStringList{kRole},
                                                       false, false},
                                           RunningCase{"done", "done", std::nullopt, true, false},
                                           RunningCase{"turn_end", "turn_end", std::nullopt, true, false},
                                           RunningCase{"turn_completed", "turn_completed", std::nullopt, true, false},
                                           RunningCase{"error", "error", std::nullopt, true, false},
                                           RunningCase{"tool_end", "tool_end", std::nullopt, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct GateCase
{
    const char *name; // the kind
    bool bumps;
};

class GateKinds : public EventMerge, public ::testing::WithParamInterface<GateCase>
{
};

// An answer to the pending-input query asked for before one of these events is stale.
TEST_P(GateKinds, OutdatePendingInputAnswers)
{
    // A fresh model starts at generation 0, so a kind that bumps the generation leaves it at
    // exactly 1.
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("e1"), GetParam().name)));
    EXPECT_EQ(model->pendingInputGeneration(), GetParam().bumps ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(EventMerge, GateKinds,
                         ::testing::Values(GateCase{"hook", true}, GateCase{"verify", true},
                                           GateCase{"tool_start", true}, GateCase{"tool_end", true},
                                           GateCase{"done", true}, GateCase{"turn_end", true},
                                           GateCase{"turn_completed", true}, GateCase{"error", true},
                                           GateCase{"browser_live_view", true}, GateCase{"text", false},
                                           GateCase{"usage", false}, GateCase{"command.interrupt", false}),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the '.' in "command.interrupt" becomes '_'.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

struct RevisionCase
{
    const char *name;
    const char *bundle;
    QString revision;
    bool taken;
};

class TeamRevision : public EventMerge, public ::testing::WithParamInterface<RevisionCase>
{
};

TEST_P(TeamRevision, OnlyAFullLowerCaseDigestOfTheTeamBundle)
{
    // A valid earlier digest, so a refused case shows it left untouched.
    const QString earlier(64, u'0');
    model->setTeamRevision(earlier);
    ASSERT_TRUE(model->mergeEvent(
        event(QStringLiteral("e1"), "metadata",
              {{"teamBundle", QString::fromUtf8(GetParam().bundle)}, {"teamRevision", GetParam().revision}})));
    EXPECT_EQ(model->teamRevision(), GetParam().taken ? GetParam().revision : earlier);
}

// 64 lower-case hexadecimal characters, the only shape accepted.
const QString kDigest = QStringLiteral("0123456789abcdef").repeated(4);

// Only a digest of exactly that shape, under the bundle "tavrilo-team", replaces the revision; a
// changed case, a length off by one or a trailing newline is refused.
INSTANTIATE_TEST_SUITE_P(EventMerge, TeamRevision,
                         ::testing::Values(RevisionCase{"valid", "tavrilo-team", kDigest, true},
                                           RevisionCase{"upper_case", "tavrilo-team", kDigest.toUpper(), false},
                                           RevisionCase{"too_short", "tavrilo-team", kDigest.left(63), false},
                                           RevisionCase{"too_long", "tavrilo-team", kDigest + u'0', false},
                                           RevisionCase{"trailing_newline", "tavrilo-team", kDigest + u'\n', false},
                                           RevisionCase{"other_bundle", "other-team", kDigest, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventMerge, UsageIsTalliedPerAgent)
{
    // Builds a usage event; a null agent leaves out the "agent" key.
    const auto usage = [](const char *id, const char *agent, const char *tokens) {
        WorkspaceEvent e = event(QString::fromUtf8(id), "usage", {{"totalTokens", QString::fromUtf8(tokens)}});
        if (agent)
            e.payload.insert(QStringLiteral("agent"), QString::fromUtf8(agent));
        return e;
    };
    ASSERT_TRUE(model->mergeEvent(usage("e1", "tavrilo_builder", "100")));
    ASSERT_TRUE(model->mergeEvent(usage("e2", "tavrilo_builder", "20")));
    ASSERT_TRUE(model->mergeEvent(usage("e3", "tavrilo_tester", "5")));
    // The agentless event is merged but tallied under no agent, so the label's total is 100 + 20 +
    // 5 = 125, without its 7.
    ASSERT_TRUE(model->mergeEvent(usage("e4", nullptr, "7")));

    EXPECT_EQ(model->usageByAgent().size(), 2);
    EXPECT_EQ(model->usageByAgent().value(QStringLiteral("tavrilo_builder")).tokens, 120);
    EXPECT_EQ(model->usageByAgent().value(QStringLiteral("tavrilo_tester")).tokens, 5);
    EXPECT_EQ(model->events().size(), 4);
    EXPECT_EQ(model->sessionTokenLabel(), QStringLiteral("Live observed · 125 tokens"));
}

// Each kept state is announced once per merged event, around the whole change.
TEST_F(EventMerge, AMergedEventAnnouncesEachChangedStateOnce)
{
    // The "text" event also announces projection, events and presence, while usage changes only
    // with the usage event; each signal fires at most once per merge.
    QSignalSpy projection(model.get(), &HubModel::eventProjectionChanged);
    QSignalSpy events(model.get(), &HubModel::eventsChanged);
    QSignalSpy presence(model.get(), &HubModel::presenceChanged);
    QSignalSpy usage(model.get(), &HubModel::usageByAgentChanged);
    ASSERT_TRUE(
        model->mergeEvent(event(QStringLiteral("e1"), "usage",
                                {{"agent", QStringLiteral("tavrilo_builder")}, {"totalTokens", QStringLiteral("3")}})));
    ASSERT_TRUE(model->mergeEvent(event(QStringLiteral("e2"), "text")));
    EXPECT_EQ(projection.count(), 2);
    EXPECT_EQ(events.count(), 2);
    EXPECT_EQ(presence.count(), 2);
    EXPECT_EQ(usage.count(), 1);
}
} // namespace
