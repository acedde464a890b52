// A live turn's run controls, approvals and pending inputs against the stand-in: each refusal of
// the run controls and the approvals, the pending inputs as the platform answers them, an answered
// input request that a lagging refresh still names, and the workspace tools of a live turn.
#include "TurnFixture.h"

#include <functional>

using namespace standinmodel;
using namespace scriptedturn;
using namespace turnfixture;

namespace
{
// Run controls: one at a time, only with credentials, and nothing changes unless the platform
// accepted.
TEST_F(Turn, RunControlRefusals)
{
    HubModel &m = ready();
    playTurn(
        Json::object(), {{{"send", Json::array()}}},
        {{"graphql",
          {{"NativeRunState", {{"queue", {{{"delayMs", 300}}, {{"answer", {{"ok", false}, {"refusal", "BUSY"}}}}}}}},
           {"NativeInterject", {{"default", {{"answer", {{"ok", true}}}}}}}}}});
    awaitFor(m.execute(), 10s);
    const QString session = m.sessionID();

    awaitFor(m.sendControl(NativeControls::Command::stop(QStringLiteral("another"))));
    EXPECT_EQ(m.message(), QStringLiteral("Stop does not match the active session."));
    EXPECT_TRUE(m.activeSessionID());

    // The second press is refused while the first is sent, and said; the first's news follows that
    // refusal when the first ends: the line ends on the press that went through.
    const auto first = launch(m.sendControl(NativeControls::Command::runState(session, QStringLiteral("paused"))));
    awaitFor(m.sendControl(NativeControls::Command::runState(session, QStringLiteral("running"))));
    EXPECT_EQ(m.message(), kNoControl);
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    EXPECT_EQ(m.message(), QStringLiteral("Pause recorded. The runtime will stop at its next hook boundary."));
    EXPECT_TRUE(m.operatorPaused());

    awaitFor(m.sendControl(NativeControls::Command::runState(session, QStringLiteral("running"))));
    EXPECT_EQ(m.message(), QStringLiteral("Control refused: BUSY"));
    EXPECT_TRUE(m.operatorPaused());

    awaitFor(m.sendControl(NativeControls::Command::interject(session, QStringLiteral("Also the docs"))));
    EXPECT_EQ(m.message(), QStringLiteral("Interjection queued: 0 \u00b7 after round unreported"));

    awaitFor(m.skipActiveStep());
    EXPECT_EQ(m.message(), QStringLiteral("Choose an active tool call to skip."));

    const std::optional<QString> token = m.identityToken();
    m.setIdentityToken(std::nullopt);
    awaitFor(m.sendControl(NativeControls::Command::skip(session, QStringLiteral("x"), QStringLiteral("y"))));
    EXPECT_EQ(m.message(), kNoControl);
    m.setIdentityToken(token);

    awaitFor(m.sendControl(NativeControls::Command::stop(session)), 10s);
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
    EXPECT_FALSE(m.operatorPaused());
    EXPECT_EQ(requests("NativeRunState").size(), 2u);
}

struct StaleCase
{
    const char *name;
    std::function<void(EventProjection::Approval &)> alterCard;
    QString decision;
};

class StaleApproval : public Turn, public ::testing::WithParamInterface<StaleCase>
{
};

// The card must be the gate the projection shows, open, answerable and not answered yet.
TEST_P(StaleApproval, IsRefusedWithoutAsking)
{
    HubModel &m = ready();
    Json brief = kDeployGate;
    brief["id"] = "gate-2";
    brief["kind"] = "brief";
    brief["revision"] = std::string(64, 'a');
    brief["acceptanceCriteria"] = {"The build passes."};
    playTurn({{"approvals", {kDeployGate, brief}}},
             {{{"send", {send(sessionFrame(1, "hook", {{"phase", "approval_pending"}}), 50)}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return gate(QStringLiteral("gate-1")) && gate(QStringLiteral("gate-2")); }));
    EventProjection::Approval card = *gate(QStringLiteral("gate-2"));
    ASSERT_TRUE(card.ready);
    GetParam().alterCard(card);
    awaitFor(m.answerApproval(card, GetParam().decision));
    EXPECT_EQ(m.message(), kStale);
    EXPECT_TRUE(requests("NativeApproval").empty());
    awaitFor(m.closeSession(), 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleApproval,
    ::testing::Values(
        StaleCase{"UnknownDecision", [](EventProjection::Approval &) {}, QStringLiteral("maybe")},
        StaleCase{"NotOpen", [](EventProjection::Approval &a) { a.ready = false; }, QStringLiteral("approved")},
        StaleCase{"Decided", [](EventProjection::Approval &a) { a.decision = QStringLiteral("approved"); },
                  QStringLiteral("declined")},
        StaleCase{"BriefWithoutProof", [](EventProjection::Approval &a) { a.revision = QStringLiteral("short"); },
                  QStringLiteral("approved")},
        StaleCase{"AnotherSession", [](EventProjection::Approval &a) { a.sessionID = QStringLiteral("other"); },
                  QStringLiteral("approved")},
        StaleCase{"CriteriaChanged",
                  [](EventProjection::Approval &a) { a.acceptanceCriteria = {QStringLiteral("Something else.")}; },
                  QStringLiteral("approved")},
        StaleCase{"NoLongerShown", [](EventProjection::Approval &a) { a.toolUseID = QStringLiteral("gate-9"); },
                  QStringLiteral("approved")}),
    [](const auto &info) { return std::string(info.param.name); });

// Approve pressed twice quickly (a double click, a key repeat): the second press is refused while
// the first is on its way, and said; the line then ends on the first's outcome, not on the refusal,
// which read as if the approval had failed. The platform hears of one decision.
TEST_F(Turn, ApprovePressedTwiceEndsOnTheApprovalRecorded)
{
    HubModel &m = ready();
    playTurn({{"approvals", {kDeployGate}}},
             {{{"send", {send(sessionFrame(1, "hook", {{"phase", "approval_pending"}}), 50)}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return gate(QStringLiteral("gate-1")) && m.controlsConnected(); }));
    const EventProjection::Approval card = *gate(QStringLiteral("gate-1"));
    QStringList said;
    const QObject listening;
    QObject::connect(&m, &HubModel::messageChanged, &listening, [&] { said.append(m.message()); });
    const auto first = launch(m.answerApproval(card, QStringLiteral("approved")));
    const auto second = launch(m.answerApproval(card, QStringLiteral("approved")));
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }, 10s));
    EXPECT_EQ(m.message(), QStringLiteral("Approval recorded for this session."));
    EXPECT_EQ(said, QStringList({kNoControl, QStringLiteral("Approval recorded for this session.")}));
    EXPECT_EQ(requests("NativeApproval").size(), 1u);
    awaitFor(m.closeSession(), 10s);
}

// The platform accepts an approval the projection no longer shows under the answered turn: the
// answer is recorded there, and nothing is marked answered here.
TEST_F(Turn, AnApprovalOfAGateNoLongerShownIsRecordedButNotMarked)
{
    HubModel &m = ready();
    playTurn({{"approvals", {kDeployGate}}},
             {{{"send", {send(sessionFrame(1, "hook", {{"phase", "approval_pending"}}), 50)}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return gate(QStringLiteral("gate-1")); }));
    awaitFor(m.sendControl(NativeControls::Command::approval(m.sessionID(), QStringLiteral("gate-1"),
                                                             QStringLiteral("approved"), QStringLiteral("t-other"))));
    EXPECT_EQ(m.message(), QStringLiteral("Approval recorded for this session."));
    EXPECT_TRUE(m.answeredApprovalIDs().isEmpty());
    awaitFor(m.closeSession(), 10s);
}

// A control's news (an approval, a pause or an input request's reply recorded) comes after its
// waits. What the status line said meanwhile is newer and stays, unless it only refused a press,
// which the news follows, or was the control's own failure, which the user must see; under a lost
// connection's notice the news is the line that comes back with the connection.
struct SaidWhileControlling
{
    const char *name;
    const char *operation; // the control's mutation, whose answer waits for the test
    Json answer;           // what it answers then; empty: accepted
    std::function<QCoro::Task<void>(HubModel &)> control;
    bool underNotice; // the connection drops at the start and its return waits for the test
    std::function<void(HubModel &)> meanwhile;
    QString afterControl;      // kNotice: any notice
    QString afterReconnection; // empty: no reconnection is held back
};

void PrintTo(const SaidWhileControlling &c, std::ostream *out)
{
    *out << c.name;
}

class ControlsNews : public Turn, public ::testing::WithParamInterface<SaidWhileControlling>
{
};

const QString kApprovalRecorded = QStringLiteral("Approval recorded for this session.");

QCoro::Task<void> approveGate(HubModel &m)
{
    return m.sendControl(NativeControls::Command::approval(m.sessionID(), QStringLiteral("gate-1"),
                                                           QStringLiteral("approved"), QStringLiteral("t1")));
}

QCoro::Task<void> pause(HubModel &m)
{
    return m.sendControl(NativeControls::Command::runState(m.sessionID(), QStringLiteral("paused")));
}

QCoro::Task<void> declineRequest(HubModel &m)
{
    return m.replyElicitation(m.eventProjection().elicitations.first(), QStringLiteral("decline"), {});
}

TEST_P(ControlsNews, SaysNothingOverANewerSentence)
{
    const SaidWhileControlling &c = GetParam();
    HubModel &m = ready();
    Json held{{"hold", "control"}};
    if (!c.answer.is_null())
        held["answer"] = c.answer;
    const Json request{{"requestId", "req-1"},
                       {"params", {{"mode", "form"}, {"message", "Which branch?"}, {"requestedSchema", Json::object()}}},
                       {"requestState", "{}"}};
    playTurn({{"approvals", {kDeployGate}}, {"elicitations", {request}}},
             c.underNotice ? std::vector<Json>{kDrops, kHeldBack} : std::vector<Json>{kStreams},
             {{"graphql", {{c.operation, {{"default", held}}}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return gate(QStringLiteral("gate-1")) && !m.eventProjection().elicitations.isEmpty(); }));
    const auto controlled = launch(c.control(m));
    ASSERT_TRUE(standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "held" && e.value("hold", "") == "control"; }, 10s));
    ASSERT_NO_FATAL_FAILURE(c.meanwhile(m));
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=control").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *controlled; }, 10s));
    endsSaying(m, c.afterControl, c.afterReconnection);
}

const auto kNothing = [](HubModel &) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsNews,
    ::testing::Values(
        SaidWhileControlling{"AnApprovalAlone", "NativeApproval", {}, approveGate, false, kNothing, kApprovalRecorded,
                             {}},
        SaidWhileControlling{"AnApprovalOverARefusal", "NativeApproval", {}, approveGate, false, refusedGateAnswer,
                             kApprovalRecorded, {}},
        SaidWhileControlling{"APauseOverARefusal", "NativeRunState", {}, pause, false, refusedGateAnswer,
                             QStringLiteral("Pause recorded. The runtime will stop at its next hook boundary."), {}},
        SaidWhileControlling{"AReplyOverARefusal", "NativeElicitation", {}, declineRequest, false, refusedGateAnswer,
                             QStringLiteral("Runtime input response recorded."), {}},
        SaidWhileControlling{"AnApprovalAfterNewerNews", "NativeApproval", {}, approveGate, false,
                             [](HubModel &m) { m.setMessage(QStringLiteral("Workspace changed to Cobalt")); },
                             QStringLiteral("Workspace changed to Cobalt"), {}},
        SaidWhileControlling{"APauseRefusedOverARefusal", "NativeRunState", {{"ok", false}, {"refusal", "BUSY"}},
                             pause, false, refusedGateAnswer, QStringLiteral("Control refused: BUSY"), {}},
        SaidWhileControlling{"AnApprovalUnderANotice", "NativeApproval", {}, approveGate, true, noticeShown, kNotice,
                             kApprovalRecorded}),
    [](const auto &info) { return std::string(info.param.name); });

// The platform's pending inputs of the session, `controls` as its run controls, answered once the
// test releases `hold` (at once without one).
Json pendingAnswer(Json controls, const char *hold = nullptr)
{
    Json step{{"data", {{"tavriloRunControls", std::move(controls)}, {"tavriloPendingElicitations", Json::array()}}}};
    if (hold)
        step["hold"] = hold;
    return {{"graphql", {{"NativePending", {{"default", step}}}}}};
}

// Run controls saying `available` and `holder` about the live browser; null leaves a member out.
Json runControls(Json available, Json holder)
{
    Json controls{{"approvals", Json::array()}};
    if (!available.is_null())
        controls["browserAvailable"] = std::move(available);
    if (!holder.is_null())
        controls["browserHolder"] = std::move(holder);
    return controls;
}

struct Browser
{
    bool present;
    const char *holder;
};

struct BrowserAnswer
{
    const char *name;
    Json controls;
    Browser before;
    Browser after;
};

class PendingBrowser : public Turn, public ::testing::WithParamInterface<BrowserAnswer>
{
};

// The run controls say whether the live browser is there and who holds it; without a browser the
// agent does. What they do not say keeps its value, and their approvals replace the model's.
TEST_P(PendingBrowser, FollowsTheRunControls)
{
    const BrowserAnswer &c = GetParam();
    HubModel &m = signedIn();
    useScenario(kAtlas, Json(), pendingAnswer(c.controls));
    m.setBrowserSessionPresent(c.before.present);
    m.setBrowserHolder(QString::fromLatin1(c.before.holder));
    EventProjection::Approval earlier;
    earlier.id = earlier.toolUseID = QStringLiteral("gate-0");
    earlier.tool = QStringLiteral("approve_deploy");
    earlier.sessionID = m.sessionID();
    EventProjection shown;
    shown.approvals.append(earlier);
    m.setEventProjection(shown);

    awaitFor(m.refreshPendingInputs(), 10s);
    EXPECT_EQ(requests("NativePending").size(), 1u);
    EXPECT_EQ(m.browserSessionPresent(), c.after.present);
    EXPECT_EQ(m.browserHolder(), QString::fromLatin1(c.after.holder));
    EXPECT_TRUE(m.eventProjection().approvals.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingBrowser,
    ::testing::Values(
        BrowserAnswer{"NoRunControls", Json(nullptr), {true, "customer"}, {false, "agent"}},
        BrowserAnswer{"RunControlsNotAnObject", Json::array(), {true, "customer"}, {false, "agent"}},
        BrowserAnswer{"CustomerHolds", runControls(true, "customer"), {false, "agent"}, {true, "customer"}},
        BrowserAnswer{"NoBrowserToHold", runControls(false, "customer"), {true, "customer"}, {false, "agent"}},
        BrowserAnswer{"UnknownHolder", runControls(true, "operator"), {true, "customer"}, {true, "customer"}},
        BrowserAnswer{"AvailabilityAsText", runControls("false", "customer"), {true, "agent"}, {true, "customer"}},
        BrowserAnswer{"AvailabilityUnsaid", runControls(Json(), "customer"), {false, "agent"}, {false, "agent"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct Meanwhile
{
    const char *name;
    std::function<void(HubModel &)> happen; // while the platform's answer is on its way
    bool applied;
};

class PendingAnswer : public Turn, public ::testing::WithParamInterface<Meanwhile>
{
};

// An answer asked for before a gate event, a change of session or the session's close is stale
// when it arrives and changes nothing; other events leave it current.
TEST_P(PendingAnswer, AppliesUnlessOvertaken)
{
    const Meanwhile &c = GetParam();
    HubModel &m = signedIn();
    Json controls = runControls(true, "customer");
    controls["approvals"] = Json::array({kDeployGate});
    useScenario(kAtlas, Json(), pendingAnswer(std::move(controls), "answer"));
    m.setBrowserSessionPresent(false);
    m.setBrowserHolder(QStringLiteral("agent"));
    const auto answered = launch(m.refreshPendingInputs());
    c.happen(m);
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=answer").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *answered; }));
    EXPECT_EQ(requests("NativePending").size(), 1u);
    EXPECT_EQ(m.browserSessionPresent(), c.applied);
    EXPECT_EQ(m.browserHolder(), c.applied ? QStringLiteral("customer") : QStringLiteral("agent"));
    EXPECT_EQ(gate(QStringLiteral("gate-1")) != nullptr, c.applied);
    EXPECT_EQ(m.activeInvocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingAnswer,
    ::testing::Values(Meanwhile{"NothingHappens", [](HubModel &) {}, true},
                      Meanwhile{"AnEventOfAnotherKind",
                                [](HubModel &m) {
                                    awaitFor(m.receiveFrame(sessionFrame(1, "text", {{"text", "Still here."}})));
                                },
                                true},
                      Meanwhile{"AGateEvent",
                                [](HubModel &m) {
                                    awaitFor(m.receiveFrame(sessionFrame(1, "tool_end", {{"id", "tool-1"}})));
                                },
                                false},
                      Meanwhile{"ANewSession", [](HubModel &m) { m.setSessionID(kElsewhere); }, false},
                      Meanwhile{"TheSessionCloses", [](HubModel &m) { m.setClosingSession(true); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct AnsweredCase
{
    const char *name;
    bool refreshBeforeTheAnswer; // else it starts once the answer is recorded
};

class AnsweredInputRequest : public Turn, public ::testing::WithParamInterface<AnsweredCase>
{
};

// The platform's pending list may still name an input request after recording its reply. Whether
// the refresh was asked for before the reply (its answer arriving after it) or after it, the
// answered request does not come back; the other one stays.
TEST_P(AnsweredInputRequest, StaysGoneWhateverTheRefreshSays)
{
    HubModel &m = signedIn();
    const auto record = [](const char *id) {
        return Json{{"requestId", id},
                    {"params",
                     {{"mode", "form"},
                      {"message", "Which branch?"},
                      {"requestedSchema", {{"properties", {{"branch", {{"type", "string"}}}}}}}}},
                    {"requestState", "{}"}};
    };
    const Json lagging{{"data",
                        {{"tavriloRunControls", runControls(false, "agent")},
                         {"tavriloPendingElicitations", {record("req-1"), record("req-2")}}}}};
    // The first refresh is answered at once; a refresh asked for before the reply is answered only
    // once the reply is recorded.
    Json later = lagging;
    if (GetParam().refreshBeforeTheAnswer)
        later["hold"] = "lagging";
    useScenario(kAtlas, Json(),
                {{"graphql", {{"NativePending", {{"queue", Json::array({lagging})}, {"default", later}}}}}});
    awaitFor(m.refreshPendingInputs(), 10s);
    ASSERT_EQ(m.eventProjection().elicitations.size(), 2);
    const EventProjection::Elicitation answered = m.eventProjection().elicitations.first();
    ASSERT_EQ(answered.requestID, QStringLiteral("req-1"));

    std::shared_ptr<bool> refreshed;
    if (GetParam().refreshBeforeTheAnswer)
        refreshed = launch(m.refreshPendingInputs());
    awaitFor(m.replyElicitation(answered, QStringLiteral("decline"), {}), 10s);
    ASSERT_EQ(m.message(), QStringLiteral("Runtime input response recorded."));
    if (!refreshed)
        refreshed = launch(m.refreshPendingInputs());
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=lagging").status, 200);
    ASSERT_TRUE(waitUntil([&] { return *refreshed; }));

    QStringList shown;
    for (const EventProjection::Elicitation &request : m.eventProjection().elicitations)
        shown << request.requestID;
    EXPECT_EQ(shown, QStringList{QStringLiteral("req-2")});
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsweredInputRequest,
                         ::testing::Values(AnsweredCase{"RefreshedAcrossTheAnswer", true},
                                           AnsweredCase{"RefreshedAfterTheAnswer", false}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace

// The window's doors to the workspace tools during a live turn: refused before the session has
// an id; then the agent's input request answered as typed, and the build shell opened at 100 by 30;
// the stop closes the shell too.
TEST_F(Turn, TheWorkspaceToolsOfALiveTurn)
{
    HubModel &m = ready();
    awaitFor(m.openWorkspaceShell());
    EXPECT_EQ(m.message(), QStringLiteral("Start a signed-in session before opening shell tools."));
    awaitFor(m.openWorkspaceBrowser());
    EXPECT_EQ(m.message(), QStringLiteral("Start a signed-in session before opening browser tools."));
    EXPECT_EQ(m.documents()->shellStatus(), QStringLiteral("Not opened"));

    const Json form{{"mode", "form"},
                    {"message", "How many retries?"},
                    {"requestedSchema",
                     {{"properties", {{"retries", {{"type", "integer"}}}}}, {"required", Json::array({"retries"})}}}};
    playTurn({{"elicitations", {{{"requestId", "req-1"}, {"params", form}, {"requestState", "{\"step\":4}"}}}}},
             {{{"send", {send(sessionFrame(1, "text", {{"text", "Asking."}}), 50)}}}});
    awaitFor(m.execute(), 10s);
    ASSERT_TRUE(waitUntil([&] { return !m.eventProjection().elicitations.isEmpty(); }, 10s));
    const EventProjection::Elicitation request = m.eventProjection().elicitations.first();

    // A field that is not an integer is refused here; the request stays.
    awaitFor(
        m.replyElicitation(request, QStringLiteral("accept"), {{QStringLiteral("retries"), QStringLiteral("3.5")}}));
    EXPECT_EQ(m.message(), QStringLiteral("retries requires an integer."));
    EXPECT_FALSE(m.controlInFlight());
    const qint64 generation = m.pendingInputGeneration();
    awaitFor(m.replyElicitation(request, QStringLiteral("accept"), {{QStringLiteral("retries"), QStringLiteral("3")}}));
    EXPECT_EQ(m.message(), QStringLiteral("Runtime input response recorded."));
    EXPECT_GT(m.pendingInputGeneration(), generation);
    EXPECT_TRUE(std::none_of(m.eventProjection().elicitations.begin(), m.eventProjection().elicitations.end(),
                             [](const EventProjection::Elicitation &e) { return e.requestID == u"req-1"; }));
    const auto reply = standIn().waitForEntry(m_cursor, [](const Json &e) { return e["kind"] == "elicitation"; });
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["input"], (Json{{"sessionId", m.sessionID().toStdString()},
                                       {"requestId", "req-1"},
                                       {"requestState", "{\"step\":4}"},
                                       {"action", "accept"},
                                       {"content", "{\"retries\":3}"}}));
    // Answered, it is no longer shown: a second reply is refused without asking the platform.
    awaitFor(m.replyElicitation(request, QStringLiteral("decline"), {}));
    EXPECT_EQ(m.message(), QStringLiteral("This input request is no longer available in the current workspace."));

    awaitFor(m.openWorkspaceShell(), 20s);
    ASSERT_TRUE(waitUntil([&] { return m.documents()->shellReady(); }, 20s))
        << m.documents()->shellStatus().toStdString();
    const auto resize = standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "commandChannel" && e.value("event", "") == "resize"; });
    ASSERT_TRUE(resize);
    EXPECT_EQ((*resize)["width"], 100);
    EXPECT_EQ((*resize)["height"], 30);

    awaitFor(m.interrupt(), 10s);
    EXPECT_EQ(m.message(), QStringLiteral("Runtime session stopped."));
    EXPECT_EQ(m.documents()->shellStatus(), QStringLiteral("Closed"));
}
