// The workspace tools model as a whole and its request caller, on a stepped clock and a scripted
// platform.

#include "WorkspaceFakes.h"
#include "cloud/DeadlineError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace workspacefakes;
using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
// The grant's mutation field, compared against `fakes.platform.fields()` to count grants.
const QString kShellField = QStringLiteral("tavriloOpenBuildShell");
// The release's mutation field. Its position in `fields()` shows when the shell was released.
const QString kCloseField = QStringLiteral("tavriloCloseBuildShell");

// Runs `close()` as a task of its own and sets `*closed` only once `close()` has returned. A test
// can then check what happens while the close is still waiting; `model` and `closed` must outlive
// the task.
QCoro::Task<void> closeAndMark(NativeDocuments *model, bool *closed)
{
    co_await model->close();
    *closed = true;
}

TEST(NativeDocuments, StartsEmpty)
{
    // A model that was never configured has no shell, no browser and an empty transcript. It also
    // does not count as closed.
    NativeDocuments model;
    EXPECT_EQ(model.shellStatus(), QStringLiteral("Not opened"));
    EXPECT_FALSE(model.browserAvailable());
    EXPECT_TRUE(model.shellText().isEmpty());
    EXPECT_FALSE(model.shellReady());
    EXPECT_FALSE(model.isClosed());
}

TEST(NativeDocuments, ConfigureStartsANewContextOnlyForAnotherSessionOrTenant)
{
    ModelOnFakes fakes;
    fakes.configure(QStringLiteral("s1"), QStringLiteral("t1"));
    // After `close`, the configure calls below show that configuring again with the same session
    // and tenant reopens the model.
    awaitFor(fakes.model->close());
    const qint64 context = fakes.model->contextGeneration();
    const qint64 grant = fakes.model->browserGrantGeneration();

    // The same session and tenant keep both generations, bring the token source back and clear the
    // closed state.
    fakes.configure(QStringLiteral("s1"), QStringLiteral("t1"));
    EXPECT_EQ(fakes.model->contextGeneration(), context);
    EXPECT_EQ(fakes.model->browserGrantGeneration(), grant);
    EXPECT_FALSE(fakes.model->isClosed());
    EXPECT_TRUE(fakes.model->hasTokenSource());

    // A new session advances the context and browser-grant generations by one each. The tenant
    // change after it advances the context again, to `context + 2`.
    fakes.configure(QStringLiteral("s2"), QStringLiteral("t1"));
    EXPECT_EQ(fakes.model->contextGeneration(), context + 1);
    EXPECT_EQ(fakes.model->browserGrantGeneration(), grant + 1);
    fakes.configure(QStringLiteral("s2"), QStringLiteral("t2"));
    EXPECT_EQ(fakes.model->contextGeneration(), context + 2);
}

TEST(NativeDocuments, CloseWithoutAShellSendsNothingAndCanRunAgain)
{
    ModelOnFakes fakes;
    fakes.configure();
    // With no shell held there is nothing to release, so no request is sent, but the token source
    // is still dropped.
    awaitFor(fakes.model->close());
    EXPECT_TRUE(fakes.platform.requests.empty());
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_FALSE(fakes.model->hasTokenSource());
    EXPECT_TRUE(fakes.model->isClosed());

    const qint64 grant = fakes.model->browserGrantGeneration();
    // A second close again sends nothing, yet it still advances the browser-grant generation by
    // one.
    awaitFor(fakes.model->close());
    EXPECT_EQ(fakes.model->browserGrantGeneration(), grant + 1);
    EXPECT_TRUE(fakes.platform.requests.empty());
    // Closed: every request is refused until the model is configured again.
    EXPECT_EQ(failureOf(fakes.model->openShell()), QStringLiteral("Sign in before opening workspace tools."));
}

TEST(NativeDocuments, CloseReleasesTheShellAfterTheRequestsInFlight)
{
    ModelOnFakes fakes;
    fakes.configure();
    fakes.openReadyShell();
    auto answer = std::make_shared<Gate>();
    // The resize's answer is held, so that request is still in flight when close begins.
    fakes.platform.script(QStringLiteral("tavriloResizeBuildShell"), FakePlatform::Answer::heldBy(answer));
    auto resizing = fakes.model->resize(80, 24);
    bool closed = false;
    auto closing = closeAndMark(fakes.model.get(), &closed);
    // Close marks the model closed and cancels the socket at once. It then waits for the resize
    // before releasing the shell.
    ASSERT_TRUE(waitUntil([&] { return fakes.model->isClosed() && !fakes.socket().cancelledWith.empty(); }));
    // The two requests are the grant and the resize. No release has been sent yet.
    ASSERT_TRUE(waitUntil([&] { return fakes.platform.requests.size() == 2; }));
    EXPECT_EQ(fakes.model->pendingRequests(), 1);
    EXPECT_FALSE(closed);
    EXPECT_EQ(fakes.platform.fields().back(), QStringLiteral("tavriloResizeBuildShell"));

    answer->open();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(fakes.platform.fields().back(), kCloseField);
    // The release names both the session and the held shell.
    EXPECT_EQ(fakes.platform.requests.back().variables,
              (Json{{"input", {{"sessionId", "session-1"}, {"shellId", "shell-1"}}}}));
    EXPECT_EQ(fakes.model->shellID(), std::nullopt);
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
    // The resize that was under way learns that the shell went.
    EXPECT_THROW(awaitFor(std::move(resizing)), HubError);
    // The close frame went out before the socket was cancelled with a normal closure.
    EXPECT_EQ(fakes.sockets.front()->sent.back().bytes, QByteArray(1, char(0xFF)));
    EXPECT_EQ(fakes.sockets.front()->cancelledWith.front(), 1000);
}

TEST(NativeDocuments, RefusedReleaseKeepsTheShellForTheNextClose)
{
    ModelOnFakes fakes;
    fakes.configure();
    fakes.openReadyShell();
    // Only this release is refused. The later close uses the default answer.
    fakes.platform.script(kCloseField, FakePlatform::Answer::with({{"ok", false}, {"refusal", "SHELL_BUSY"}}));
    EXPECT_EQ(failureOf(fakes.model->close()), QStringLiteral("The platform refused this workspace tool request (SHELL_BUSY)."));
    EXPECT_EQ(fakes.model->shellID(), QStringLiteral("shell-1"));
    // A refused release keeps the shell, the token source and a status other than "Closed", so the
    // next close can try again.
    EXPECT_NE(fakes.model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_TRUE(fakes.model->hasTokenSource());

    awaitFor(fakes.model->close());
    // The second close sends a release of its own, and it succeeds.
    EXPECT_EQ(fakes.platform.fields(), (std::vector<QString>{kShellField, kCloseField, kCloseField}));
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
}

// A shell is released once: a reconnect's grant of the held shell that lands while the model
// closes leaves the release to close(), whose own release comes after it.
TEST(NativeDocuments, AReconnectGrantedWhileClosingIsReleasedOnce)
{
    ModelOnFakes fakes;
    fakes.configure();
    fakes.openReadyShell();
    auto grant = std::make_shared<Gate>();
    // The re-grant's answer is held, so the reconnect is still waiting for it when close starts.
    fakes.platform.script(kShellField, FakePlatform::Answer::heldBy(grant));
    fakes.socket().end(1006);
    ASSERT_TRUE(waitUntil([&] { return fakes.model->shellStatus().startsWith(QStringLiteral("Reconnecting (1/5")); }));
    // After the first reconnect wait of 500 ms, the re-grant goes out as the second request.
    fakes.clock->advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return fakes.platform.requests.size() == 2; }));

    bool closed = false;
    auto closing = closeAndMark(fakes.model.get(), &closed);
    ASSERT_TRUE(fakes.model->isClosed());
    grant->open();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Two grants and one release: the late re-grant was not released separately from close's
    // release.
    EXPECT_EQ(fakes.platform.fields(), (std::vector<QString>{kShellField, kShellField, kCloseField}));
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_EQ(fakes.model->shellID(), std::nullopt);
}

// The platform no longer has the shell (released by another client, or by a release whose answer
// was lost): it is as closed as a release could make it.
TEST(NativeDocuments, AReleaseOfAShellAlreadyGoneCountsAsClosed)
{
    ModelOnFakes fakes;
    fakes.configure();
    fakes.openReadyShell();
    // "SHELL_NOT_FOUND" is not treated as a refusal to retry. The close ends as though the release
    // had succeeded.
    fakes.platform.script(kCloseField, FakePlatform::Answer::with({{"ok", false}, {"refusal", "SHELL_NOT_FOUND"}}));
    awaitFor(fakes.model->close());
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
    EXPECT_EQ(fakes.model->shellID(), std::nullopt);
    EXPECT_FALSE(fakes.model->hasTokenSource());
}

TEST(NativeDocuments, ACloseFrameThatNeverGoesOutIsCutShortAfterTwoSeconds)
{
    ModelOnFakes fakes;
    fakes.configure();
    fakes.openReadyShell();
    // The gate holds every send, so the close frame never goes out.
    fakes.socket().sendGate = std::make_shared<Gate>();
    bool closed = false;
    auto closing = closeAndMark(fakes.model.get(), &closed);
    // The expiry's wait and the close frame's watchdog.
    ASSERT_TRUE(waitUntil([&] { return fakes.clock->sleeping() == 2; }));
    EXPECT_EQ(fakes.clock->sleeps.back(), std::chrono::seconds(2));
    // At 1999 ms the watchdog has not fired, so the socket is not yet cancelled and close has not
    // finished.
    fakes.clock->advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakes.socket().cancelledWith.empty());
    EXPECT_FALSE(closed);
    // The final millisecond reaches two seconds. The socket is cancelled with a normal closure,
    // 1000, and close finishes as "Closed".
    fakes.clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(fakes.socket().cancelledWith.front(), 1000);
    EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Closed"));
}

TEST(WorkspaceToolCall, SendsOneNativeDocumentMutationWithAFreshToken)
{
    ModelOnFakes fakes;
    fakes.configure();
    // Only one request goes out for a new shell: a mutation on one field whose selection reads the
    // grant's result fields.
    awaitFor(fakes.model->openShell());
    ASSERT_EQ(fakes.platform.requests.size(), 1u);
    const FakePlatform::Request &request = fakes.platform.requests.front();
    EXPECT_EQ(request.query, QStringLiteral("mutation NativeDocument($input: TavriloOpenBuildShellInput!) { "
                                            "tavriloOpenBuildShell(input: $input) { ok refusal detail shellId url "
                                            "protocol } }"));
    // A new shell is asked for with a null `shellId`; a reconnect names the held shell instead.
    EXPECT_EQ(request.variables, (Json{{"input", {{"sessionId", "session-1"}, {"shellId", nullptr}}}}));
    // The request carries the token that the fakes' token source returned for this call.
    EXPECT_EQ(request.token, QStringLiteral("token-1"));
}

TEST(WorkspaceToolCall, RefusesWithoutATokenAndCountsNothingAfterwards)
{
    ModelOnFakes fakes;
    HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("tools-test")}});
    // This token source yields no token at all.
    fakes.model->configure(configuration, QStringLiteral("s"), [](CancelToken) -> QCoro::Task<QString> { co_return {}; });
    // Without a token, the call fails with the sign-in sentence before anything is counted or
    // sent.
    EXPECT_EQ(failureOf(fakes.model->openShell()), QStringLiteral("Sign in before opening workspace tools."));
    EXPECT_EQ(fakes.model->pendingRequests(), 0);
    EXPECT_TRUE(fakes.platform.requests.empty());
}

TEST(WorkspaceToolCall, HttpRefusalIsNotASignInSentence)
{
    // A 401, 500 or 302 all get the general refusal. An HTTP status does not tell the user to sign
    // in.
    for (int status : {401, 500, 302}) {
        ModelOnFakes fakes;
        fakes.configure();
        fakes.platform.script(kShellField, FakePlatform::Answer::httpStatus(status));
        EXPECT_EQ(failureOf(fakes.model->openShell()), QStringLiteral("The platform refused this workspace tool request."))
            << status;
    }
}

TEST(WorkspaceToolCall, AnAnswerOfAnEarlierContextIsDropped)
{
    // A new session while the token is fetched, then while the answer is awaited.
    {
        ModelOnFakes fakes;
        auto token = std::make_shared<Gate>();
        HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("t")}});
        // The token source waits on a gate, so the new session below is configured while the token
        // is still being fetched.
        fakes.model->configure(configuration, QStringLiteral("s1"), [token](CancelToken) -> QCoro::Task<QString> {
            co_await token->wait();
            co_return QStringLiteral("token");
        });
        auto opening = fakes.model->openShell();
        fakes.configure(QStringLiteral("s2"));
        token->open();
        // The token comes back after the context changed. The request is dropped with the
        // credential-renewal sentence and is never sent.
        EXPECT_EQ(failureOf(std::move(opening)),
                  QStringLiteral("Workspace tool context changed during credential renewal."));
        EXPECT_EQ(fakes.model->pendingRequests(), 0);
    }
    {
        ModelOnFakes fakes;
        fakes.configure(QStringLiteral("s1"));
        auto answer = std::make_shared<Gate>();
        fakes.platform.script(kShellField, FakePlatform::Answer::heldBy(answer));
        auto opening = fakes.model->openShell();
        ASSERT_TRUE(waitUntil([&] { return !fakes.platform.requests.empty(); }));
        // By now the request has been sent, and its held answer arrives for the previous session.
        fakes.configure(QStringLiteral("s2"));
        answer->open();
        EXPECT_EQ(failureOf(std::move(opening)), QStringLiteral("Workspace tool response belongs to a previous context."));
        // The stale answer is rejected, no shell is taken from it, and the pending count goes back
        // to 0.
        EXPECT_EQ(fakes.model->shellID(), std::nullopt);
        EXPECT_EQ(fakes.model->pendingRequests(), 0);
    }
}

// A model on the fakes whose requests wait at most 50 ms for a token of `source`.
struct ModelWithTokenSource
{
    explicit ModelWithTokenSource(TokenSource source)
    {
        NativeDocuments::Options options;
        // The model gets a fake clock of its own and its transport from `platform`, so the
        // requests it sends are the ones `platform.requests` records.
        options.clock = std::make_shared<FakeClock>();
        options.transport = platform.transport();
        options.tokenDeadline = std::chrono::milliseconds(50);
        model = std::make_unique<NativeDocuments>(options);
        HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("t")}});
        model->configure(configuration, QStringLiteral("s"), std::move(source));
    }
    FakePlatform platform;
    std::unique_ptr<NativeDocuments> model;
};

// A token renewal that never ends is cut short at the deadline, so close() is never held by it.
TEST(WorkspaceToolCall, ATokenRenewalThatNeverEndsTimesOut)
{
    bool renewalCancelled = false;
    // This renewal ends only when its token is cancelled. It then records the cancellation and
    // throws `CancelledError`.
    ModelWithTokenSource fakes([&](CancelToken token) -> QCoro::Task<QString> {
        auto never = std::make_shared<Gate>();
        const CancelRegistration registration = token.onCancel([never] { never->open(); });
        co_await never->wait();
        renewalCancelled = token.cancelled();
        throw CancelledError();
    });
    NativeDocuments &model = *fakes.model;
    // The deadline fails the request with the deadline's own description.
    EXPECT_EQ(failureOf(model.openShell()), DeadlineError().description());
    // The deadline also cancels the renewal's token, which is what lets the renewal end.
    EXPECT_TRUE(waitUntil([&] { return renewalCancelled; }));
    EXPECT_EQ(model.pendingRequests(), 0);
    awaitFor(model.close());
}

// A renewal that ignores its token (stuck in a keyring write that cannot be stopped) holds neither
// the request nor close() past the deadline; the token it returns at last is dropped.
TEST(WorkspaceToolCall, ARenewalThatIgnoresTheDeadlineIsLeftBehind)
{
    auto keyring = std::make_shared<Gate>();
    bool cancelledWhileStuck = false;
    bool returned = false;
    // This renewal waits on the keyring gate and never looks at its token until that gate opens.
    ModelWithTokenSource fakes([&](CancelToken token) -> QCoro::Task<QString> {
        co_await keyring->wait();
        cancelledWhileStuck = token.cancelled();
        returned = true;
        co_return QStringLiteral("late-token");
    });
    NativeDocuments &model = *fakes.model;
    auto opening = model.openShell();
    bool closed = false;
    auto closing = closeAndMark(&model, &closed);
    // The request fails at the deadline even though the renewal is still stuck.
    EXPECT_EQ(failureOf(std::move(opening)), DeadlineError().description());
    EXPECT_EQ(model.pendingRequests(), 0);
    // Close does not wait for the stuck renewal.
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(model.shellStatus(), QStringLiteral("Closed"));

    keyring->open();
    ASSERT_TRUE(waitUntil([&] { return returned; }));
    QCoreApplication::processEvents();
    // The token was cancelled by the time the renewal returned.
    EXPECT_TRUE(cancelledWhileStuck);
    // The late token is dropped: no request was ever sent with it, and nothing is pending.
    EXPECT_TRUE(fakes.platform.requests.empty());
    EXPECT_EQ(model.pendingRequests(), 0);
}
} // namespace
