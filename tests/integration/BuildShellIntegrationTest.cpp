// The build shell against the stand-in platform over TLS through its proxy, as the hub reaches it:
// the grant, the command channel, input and echo, resizes, drops and reconnects, the shell's end,
// close codes, the time limit and the workspace-tool request caller's answer checks.

#include "core/HubError.h"
#include "support/SharedStandIn.h"
#include "support/TestSupport.h"
#include "workspace/NativeDocuments.h"

#include <gtest/gtest.h>

using testsupport::awaitFor;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace
{
[[maybe_unused]] ::testing::Environment *const kStandIn = ::testing::AddGlobalTestEnvironment(new SharedStandIn);

// Runs the task for up to 20 seconds and returns the description of any HubError it throws, or an
// empty string when it completes; any other exception passes through to the test.
QString failureOf(QCoro::Task<void> task)
{
    try {
        awaitFor(std::move(task), 20s);
    } catch (const HubError &error) {
        return error.description();
    }
    return {};
}

class BuildShellIntegration : public ::testing::Test
{
protected:
    // Each test starts with an empty scenario and records the current log position, so entries()
    // and waitFor() see only this test's log; the static counter gives each test its own session,
    // so the second test to run uses "prj-build-shell-2".
    void SetUp() override
    {
        standIn().setScenario(Json::object());
        m_cursor = standIn().logEntries().next;
        static int sessions = 0;
        m_session = QStringLiteral("prj-build-shell-%1").arg(++sessions);
    }

    static StandIn &standIn() { return SharedStandIn::get(); }

    // Builds a documents model for this test's session, with a fixed app id and tenant; the
    // identity callback ignores its cancel token and always yields the same token.
    std::unique_ptr<NativeDocuments> makeModel(NativeDocuments::Options options = {})
    {
        auto model = std::make_unique<NativeDocuments>(std::move(options));
        HubConfiguration configuration(
            HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("build-shell-test")}});
        configuration.tenantID = QStringLiteral("tenant-7");
        model->configure(configuration, m_session,
                         [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("identity-token"); });
        return model;
    }

    // ASSERT_TRUE here returns only from this helper, so a caller keeps running after a failure;
    // the failure message carries the status the model reached.
    void openReady(NativeDocuments &model)
    {
        awaitFor(model.openShell(), 20s);
        ASSERT_TRUE(waitUntil([&] { return model.shellReady(); }, 20s)) << model.shellStatus().toStdString();
    }

    // Reads the log once from the cursor, so the result is a snapshot; an entry without "event"
    // compares as the empty string, and a null event matches any event of the kind.
    std::vector<Json> entries(const char *kind, const char *event = nullptr) const
    {
        std::vector<Json> found;
        for (auto &entry : standIn().logEntries(m_cursor).entries)
            if (entry["kind"] == kind && (!event || entry.value("event", "") == event))
                found.push_back(entry);
        return found;
    }

    std::optional<Json> waitFor(const char *kind, const char *event)
    {
        return standIn().waitForEntry(m_cursor, [&](const Json &entry) {
            return entry["kind"] == kind && entry.value("event", "") == event;
        });
    }

    // Log position taken in SetUp; every lookup starts here, not from the start of the shared log.
    qint64 m_cursor = 0;
    QString m_session;
};

TEST_F(BuildShellIntegration, OpenTypeSeeTheEchoResizeExitAndClose)
{
    auto model = makeModel();
    openReady(*model);
    EXPECT_EQ(model->shellStatus(), QStringLiteral("Connected"));
    ASSERT_TRUE(model->shellID());
    EXPECT_TRUE(model->shellID()->startsWith(QStringLiteral("shell-")));

    // The resize must reach the command channel as authorised, with its JSON keys in sorted order:
    // height 30 before width 100.
    awaitFor(model->resize(100, 30), 20s);
    const auto resize = waitFor("commandChannel", "resize");
    ASSERT_TRUE(resize);
    EXPECT_EQ((*resize)["width"], 100);
    EXPECT_EQ((*resize)["height"], 30);
    EXPECT_EQ((*resize)["authorised"], true);
    EXPECT_EQ((*resize)["json"], R"({"height":30,"width":100})");

    // The bold and reset escape sequences and the newline are sent with the text, but the shown
    // text is expected to be only "echo ré".
    awaitFor(model->send(QStringLiteral("echo \x1b[1mré\x1b[0m\n")), 20s);
    ASSERT_TRUE(waitUntil([&] { return model->shellText() == QStringLiteral("echo ré"); }, 20s))
        << model->shellText().toStdString();

    // A nonzero exit is expected to show its code in the status and to end readiness.
    awaitFor(model->send(QStringLiteral("exit 3\n")), 20s);
    ASSERT_TRUE(waitUntil([&] { return model->shellStatus() == QStringLiteral("Shell exited with failure (exit 3)"); }, 20s))
        << model->shellStatus().toStdString();
    EXPECT_FALSE(model->shellReady());

    awaitFor(model->close(), 20s);
    EXPECT_EQ(model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_EQ(model->shellID(), std::nullopt);
    ASSERT_TRUE(waitFor("buildShell", "release"));
    // The release is a NativeDocument mutation of its own.
    bool released = false;
    // The release is recognised by the exact text of its GraphQL mutation among all GraphQL
    // entries since the cursor.
    for (const Json &entry : entries("graphql"))
        released |= entry["query"] == "mutation NativeDocument($input: TavriloCloseBuildShellInput!) { "
                                      "tavriloCloseBuildShell(input: $input) { ok refusal detail } }";
    EXPECT_TRUE(released);
}

TEST_F(BuildShellIntegration, ADroppedConnectionIsReconnectedToTheSameShell)
{
    // The first channel connection sends "before" and drops 100 ms later, and every later
    // connection sends a heartbeat and then "after". The model must report attempt 1 of 5, then
    // reconnect to the same shell as attempt 2, reset its attempt count to 0 and join both outputs
    // as "before\nafter".
    standIn().setScenario(Json{{"commandChannel",
                                {{"*",
                                  {{"queue", Json::array({{{"send", Json::array({{{"stdout", "before\r\n"}},
                                                                                 {{"delayMs", 100}, {"drop", true}}})}}})},
                                   {"default", {{"send", Json::array({{{"heartbeat", true}}, {{"stdout", "after\r\n"}}})}}}}}}}});
    auto model = makeModel();
    awaitFor(model->openShell(), 20s);
    ASSERT_TRUE(waitUntil([&] { return model->shellStatus().startsWith(QStringLiteral("Reconnecting (1/5; close 0; transport ")); }, 20s))
        << model->shellStatus().toStdString();
    ASSERT_TRUE(waitUntil([&] { return model->shellStatus() == QStringLiteral("Connected · replay restored"); }, 20s))
        << model->shellStatus().toStdString();
    ASSERT_TRUE(waitUntil([&] { return model->shellText() == QStringLiteral("before\nafter"); }, 20s))
        << model->shellText().toStdString();
    EXPECT_EQ(model->reconnectAttempts(), 0);
    const auto opens = entries("commandChannel", "open");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]["shellId"], opens[1]["shellId"]);
    EXPECT_EQ(opens[1]["attempt"], 2);
    awaitFor(model->close(), 20s);
}

// The platform closes a shell once and refuses a second close of it. A connection that drops and
// is re-granted while the session's clean-up closes the tools still ends in one release, and the
// close succeeds.
TEST_F(BuildShellIntegration, ADropWhileClosingReleasesTheShellOnce)
{
    // The first channel connection drops after 100 ms. The first open-shell mutation is answered,
    // while the second, the re-grant, is held under the name "regrant" until the test releases it.
    standIn().setScenario(
        Json{{"commandChannel",
              {{"*", {{"queue", Json::array({{{"send", Json::array({{{"delayMs", 100}, {"drop", true}}})}}})}}}}},
             {"graphql",
              {{"NativeDocument",
                {{"queue", Json::array({{{"match", {{"field", "tavriloOpenBuildShell"}}}},
                                        {{"match", {{"field", "tavriloOpenBuildShell"}}}, {"hold", "regrant"}}})}}}}}});
    auto model = makeModel();
    awaitFor(model->openShell(), 20s);
    // The connection dropped and its re-grant waits at the platform while the close begins.
    ASSERT_TRUE(standIn().waitForEntry(m_cursor, [](const Json &entry) { return entry["kind"] == "held"; }));
    // The close starts before the held re-grant is released and is awaited only afterwards, so the
    // close and the re-grant overlap.
    auto closing = model->close();
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=regrant").status, 200);
    EXPECT_EQ(failureOf(std::move(closing)), QString());
    EXPECT_EQ(model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_EQ(entries("buildShell", "release").size(), 1u);
}

// One row of the ending table: name becomes the test's suffix, action is the single step sent on
// every connection, and status is the final status the model must show.
struct EndingCase
{
    const char *name;
    Json action;
    const char *status;
};

class BuildShellEnding : public BuildShellIntegration, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(BuildShellEnding, EndsTheShellWithoutReconnecting)
{
    const EndingCase &c = GetParam();
    // After the connect status has been taken.
    Json action = c.action;
    // The 100 ms delay lets the model take its connected status before the ending step arrives.
    action["delayMs"] = 100;
    standIn().setScenario(Json{{"commandChannel", {{"*", {{"default", {{"send", Json::array({action})}}}}}}}});
    auto model = makeModel();
    openReady(*model);
    ASSERT_TRUE(waitUntil([&] { return model->shellStatus() == QString::fromUtf8(c.status); }, 20s))
        << model->shellStatus().toStdString();
    EXPECT_FALSE(model->shellReady());
    // A later known event: the close; by then no second connection was made.
    awaitFor(model->close(), 20s);
    // A single open entry shows the model never made a second connection for any ending.
    EXPECT_EQ(entries("commandChannel", "open").size(), 1u);
}

const char *const kClosedOrRejected = "Shell closed or protocol rejected; retry available";

// Close codes 1000 and 1003, a text frame, a channel-1 message of 65537 bytes and a status naming
// a fixed other shell all give kClosedOrRejected. Code 4000 asks for a manual reconnect. ExitZero
// and Failure name "$shellId", and ExitZero's code " 0 " is padded with spaces yet still gives the
// plain "Shell exited".
INSTANTIATE_TEST_SUITE_P(
    Table, BuildShellEnding,
    ::testing::Values(
        EndingCase{"Close1000", {{"close", 1000}}, kClosedOrRejected},
        EndingCase{"Close1003", {{"close", 1003}}, kClosedOrRejected},
        EndingCase{"Close4000", {{"close", 4000}}, "Another client attached; reconnect manually"},
        EndingCase{"TextMessage", {{"text", "{\"status\":\"Success\"}"}}, kClosedOrRejected},
        EndingCase{"MessageOverTheChannelsLargest", {{"size", 65537}, {"channel", 1}}, kClosedOrRejected},
        EndingCase{"ForeignShell", {{"status", {{"status", "Success"}, {"metadata", {{"shellId", "shell-foreign"}}}}}},
                   kClosedOrRejected},
        EndingCase{"CloseMessage", {{"closeMessage", true}}, "Shell exited"},
        EndingCase{"ExitZero",
                   {{"status",
                     {{"status", "Success"},
                      {"metadata", {{"shellId", "$shellId"}}},
                      {"details", {{"causes", Json::array({{{"reason", "ExitCode"}, {"message", " 0 "}}})}}}}}},
                   "Shell exited"},
        EndingCase{"Failure", {{"status", {{"status", "Failure"}, {"metadata", {{"shellId", "$shellId"}}}}}},
                   "Shell exited with failure"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuildShellIntegration, AMessageOfTheChannelsLargestSizeIsOutput)
{
    // 65536 bytes on channel 1 is kept as output, while 65537 in the ending table ends the shell.
    // The shown text is expected to hold 65535 characters and the shell to stay connected.
    standIn().setScenario(
        Json{{"commandChannel", {{"*", {{"default", {{"send", Json::array({{{"size", 65536}, {"channel", 1}}})}}}}}}}});
    auto model = makeModel();
    openReady(*model);
    ASSERT_TRUE(waitUntil([&] { return model->shellText().size() == 65535; }, 20s));
    EXPECT_EQ(model->shellStatus(), QStringLiteral("Connected"));
    awaitFor(model->close(), 20s);
}

TEST_F(BuildShellIntegration, TheTimeLimitClosesTheShell)
{
    NativeDocuments::Options options;
    // With a 1.5-second limit the shell closes by itself and releases. After that, openShell fails
    // with the sign-in message rather than opening a new shell.
    options.shellTimeLimit = 1500ms;
    auto model = makeModel(options);
    openReady(*model);
    ASSERT_TRUE(waitUntil([&] { return model->shellStatus() == QStringLiteral("Closed"); }, 20s))
        << model->shellStatus().toStdString();
    EXPECT_TRUE(waitFor("buildShell", "release"));
    EXPECT_EQ(failureOf(model->openShell()), QStringLiteral("Sign in before opening workspace tools."));
}

TEST_F(BuildShellIntegration, CloseWaitsForTheRequestsInFlight)
{
    // The resize mutation is held under the name "resize", so the request stays in flight until
    // released.
    standIn().setScenario(
        Json{{"graphql",
              {{"NativeDocument",
                {{"queue", Json::array({{{"match", {{"field", "tavriloResizeBuildShell"}}}, {"hold", "resize"}}})}}}}}});
    auto model = makeModel();
    openReady(*model);
    auto resizing = model->resize(120, 40);
    // This wait uses waitUntil's default time limit.
    ASSERT_TRUE(waitUntil([&] { return model->pendingRequests() == 1; }));
    // The resize is answered only once the close has begun.
    auto closing = model->close();
    ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=resize").status, 200);
    awaitFor(std::move(closing));
    EXPECT_EQ(model->pendingRequests(), 0);
    // The resize that was answered after the close began fails rather than applying to the closed
    // shell.
    EXPECT_EQ(failureOf(std::move(resizing)), QStringLiteral("The shell changed during resize authorization."));
    // The release went out only after the resize had its answer.
    std::vector<std::string> order;
    for (const Json &entry : standIn().logEntries(m_cursor).entries) {
        if (entry["kind"] == "buildShell")
            order.push_back(entry["event"]);
        if (entry["kind"] == "response")
            order.push_back("response");
    }
    // If "authorise" is missing, it is the end iterator, which lies after release, so ASSERT_LT
    // fails. The last check needs a "response" between the authorisation and the release.
    const auto authorise = std::find(order.begin(), order.end(), "authorise");
    const auto release = std::find(order.begin(), order.end(), "release");
    ASSERT_NE(release, order.end());
    ASSERT_LT(authorise, release);
    EXPECT_NE(std::find(authorise, release, "response"), release);
}

// One row of the answer table: step is the GraphQL answer to the open-shell mutation, and an empty
// failure means the open must succeed.
struct AnswerCase
{
    const char *name;
    Json step;
    QString failure; // empty: accepted
};

class WorkspaceToolAnswer : public BuildShellIntegration, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(WorkspaceToolAnswer, IsCheckedBeforeItIsUsed)
{
    Json step = GetParam().step;
    // The match limits the scripted answer to the open-shell mutation, so the close in this test
    // is not answered by it.
    step["match"] = {{"field", "tavriloOpenBuildShell"}};
    standIn().setScenario(Json{{"graphql", {{"NativeDocument", {{"queue", Json::array({step})}}}}}});
    auto model = makeModel();
    EXPECT_EQ(failureOf(model->openShell()), GetParam().failure);
    // No request may stay pending after a refused answer.
    EXPECT_EQ(model->pendingRequests(), 0);
    awaitFor(model->close(), 20s);
}

const QString kRefused = QStringLiteral("The platform refused this workspace tool request.");

// A body of exactly 1048576 bytes is accepted and one byte more is refused. Statuses 401 and 500,
// and errors beside valid data, give the generic refusal. Only the upper-case code with digits is
// shown in the message; lower case and a 65-character code fall back to kRefused.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceToolAnswer,
    ::testing::Values(
        AnswerCase{"ExactlyTheCap", {{"bodySize", 1048576}}, {}},
        AnswerCase{"OneByteOverTheCap", {{"bodySize", 1048577}}, kRefused},
        AnswerCase{"Unauthorized", {{"status", 401}}, kRefused},
        AnswerCase{"ServerError", {{"status", 500}}, kRefused},
        AnswerCase{"ErrorsBesideValidData",
                   {{"data", {{"tavriloOpenBuildShell", {{"ok", true}}}}}, {"errors", Json::array({{{"message", "x"}}})}},
                   kRefused},
        AnswerCase{"RefusalCode", {{"answer", {{"ok", false}, {"refusal", "SHELL_LIMIT_9"}}}},
                   QStringLiteral("The platform refused this workspace tool request (SHELL_LIMIT_9).")},
        AnswerCase{"RefusalInLowerCase", {{"answer", {{"ok", false}, {"refusal", "shell_limit"}}}}, kRefused},
        AnswerCase{"RefusalOfSixtyFiveCharacters", {{"answer", {{"ok", false}, {"refusal", std::string(65, 'A')}}}},
                   kRefused}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
