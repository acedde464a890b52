// The build shell's connection on a stepped clock, scripted sockets and a scripted platform: the
// grant, statuses, failures, reconnects and the time limit.

#include "WorkspaceFakes.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace workspacefakes;
using testsupport::awaitFor;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace
{
// The grant's mutation field. `fakes.platform.fields()` lists requests by field name, so comparing
// against this counts how many grants were asked for.
const QString kShellField = QStringLiteral("tavriloOpenBuildShell");
// The release's mutation field. A grant that ends up unused is expected to be followed by a
// request under this name.
const QString kCloseField = QStringLiteral("tavriloCloseBuildShell");

// Each test gets a model that `SetUp` has already configured on the fakes. `model()` reaches the
// model through `fakes`, which also holds the platform, the clock and the sockets.
class BuildShell : public ::testing::Test
{
protected:
    void SetUp() override { fakes.configure(); }
    NativeDocuments &model() { return *fakes.model; }
    ModelOnFakes fakes;
};

TEST_F(BuildShell, OpensOnceWhenAskedTwiceAtOnce)
{
    // The gate holds back the platform's answer, so both `openShell` calls are made while the
    // first grant is still unanswered.
    auto answer = std::make_shared<Gate>();
    fakes.platform.script(kShellField, FakePlatform::Answer::heldBy(answer));
    auto first = model().openShell();
    auto second = model().openShell();
    // The second call finishes while the answer is still held. It neither waits for nor repeats
    // the first call's request, and the single field checked below proves only one grant went out.
    awaitFor(std::move(second));
    answer->open();
    awaitFor(std::move(first));
    EXPECT_EQ(fakes.platform.fields(), std::vector<QString>{kShellField});
    // No connect status has come over the socket yet, so the status stops at "Connecting" even
    // though the socket was opened on the granted URL.
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Connecting"));
    EXPECT_EQ(fakes.socket().opened, QUrl(fakes.platform.shellURL));
}

TEST_F(BuildShell, ShowsOutputOfBothChannelsAndTheConnectStatus)
{
    // `openReadyShell` brings the model to "Connected", which is what the next line checks.
    fakes.openReadyShell();
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Connected"));
    // Channels 1 and 2 both reach the transcript. Colour sequences are interpreted, not shown.
    // Rows are joined by "\n" with no trailing empty row. The euro sign split across two channel-2
    // messages, with an empty channel-5 message between them, still comes out whole.
    fakes.socket().deliver(output(1, "\x1b[32mok\x1b[0m\r\n"));
    fakes.socket().deliver(output(2, "warn\xE2\x82"));
    fakes.socket().deliver(output(5, ""));
    fakes.socket().deliver(output(2, "\xAC\r\n"));
    EXPECT_TRUE(waitUntil([&] { return model().shellText() == QStringLiteral("ok\nwarn€"); }));
}

// A flood of output is announced a few times, not once per message.
TEST_F(BuildShell, AnnouncesTheTranscriptCoalesced)
{
    // The expected size is worked out as 500 rows of "line" (2000 characters) plus 499 joining
    // newlines, which gives 2499.
    fakes.openReadyShell();
    int announcements = 0;
    QObject::connect(&model(), &NativeDocuments::shellTextChanged, &model(), [&] { ++announcements; });
    for (int i = 0; i < 500; ++i)
        fakes.socket().deliver(output(1, "line\r\n"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText().size() == 2499 && announcements >= 1; }));
    // The transcript is announced at most three times for 500 messages, not once per message.
    EXPECT_LE(announcements, 3);
}

// Output is drawn as it arrives, the thread returning to its event loop while the screen draws it,
// however it arrives: messages as large as the channel's, several queued at once. The transcript
// grows in steps no larger than what the screen may be behind by.
TEST_F(BuildShell, LargeOutputIsDrawnAsItArrivesBetweenTurnsOfTheEventLoop)
{
    fakes.openReadyShell();
    // Each line is 101 bytes: 99 'x' plus "\r\n". A flood is 65535 / 101 = 648 lines, which is
    // 65448 bytes, close to one message's limit.
    const QByteArray line = QByteArray(99, 'x') + "\r\n";
    const QByteArray flood = line.repeated(65535 / int(line.size()));
    fakes.socket().deliver(output(1, flood));
    fakes.socket().deliver(output(1, flood));
    for (int i = 0; i < 8; ++i)
        fakes.socket().deliver(output(1, line.repeated(int(2 * NativeDocuments::kOutputPieceBytes / line.size()))));
    fakes.socket().deliver(output(1, "end"));
    // A task of the event loop between every two others records how far the transcript got.
    std::vector<qsizetype> seen{0};
    bool done = false;
    // `record` queues itself again on every run. `seen` therefore holds the transcript's size
    // after each turn of the event loop, and the differences between entries are how much was
    // drawn per turn.
    std::function<void()> record = [&] {
        seen.push_back(model().shellText().size());
        if (!done)
            QMetaObject::invokeMethod(&model(), record, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&model(), record, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return model().shellText().endsWith(QStringLiteral("end")); }));
    done = true;
    // After `done` is set, `record` is still queued and captures these locals by reference. This
    // run lets it execute once more without queuing itself, so it never runs after the test
    // returns.
    QCoreApplication::processEvents();
    std::vector<qsizetype> steps;
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i] != seen[i - 1])
            steps.push_back(seen[i] - seen[i - 1]);
    ASSERT_FALSE(steps.empty());
    for (const qsizetype step : steps)
        EXPECT_LE(step, NativeDocuments::kMaximumUndrawn + AgentCoreShellProtocol::kMaximumFrameBytes);
    // Each flood draws 648 rows of 100 characters: 99 'x' plus '\n', with '\r' dropped. That is
    // 65448 - 648 = 64800. Adding 8 * 81 * 100 and the 3 characters of "end" gives 194403
    // characters in total.
    EXPECT_EQ(model().shellText().size(), 2 * flood.size() - 2 * (flood.size() / 101) + 8 * 81 * 100 + 3)
        << "every line drawn";
}

// The transcript's screen is the shell's size, following its resizes: a cursor sent past the
// bottom-right corner stops there.
TEST_F(BuildShell, TheTranscriptsScreenFollowsTheShellsSize)
{
    fakes.openReadyShell();
    // The screen becomes 40 columns by 5 rows, and the output below is interpreted against that
    // size.
    awaitFor(model().resize(40, 5));
    // Row and column 65535 are clamped to the last row and column. 'z' therefore lands at row 5,
    // column 40: four newlines, then 39 spaces before it.
    fakes.socket().deliver(output(1, "\x1b[65535;65535Hz"));
    EXPECT_TRUE(waitUntil([&] { return model().shellText() == QString(4, u'\n') + QString(39, u' ') + u'z'; }))
        << model().shellText().toStdString();
}

// A shell that ends while a full-screen program shows leaves the transcript as the terminal was
// before that program started.
TEST_F(BuildShell, AShellThatEndsLeavesItsScreenAsHistory)
{
    fakes.openReadyShell();
    // "\x1b[?1049h" switches to the alternate screen. The "~" rows and the status line are drawn
    // there, not in the history.
    fakes.socket().deliver(output(1, "$ vi notes\r\n\x1b[?1049h~\r\n~\r\n\"notes\" 0L"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText().endsWith(QStringLiteral("0L")); }));
    // A channel-0xFF message with no payload ends the shell, as the CloseMessage case below also
    // shows.
    fakes.socket().deliver(output(0xFF, ""));
    ASSERT_TRUE(waitUntil([&] { return model().shellStatus() == QStringLiteral("Shell exited"); }));
    // Once the shell has ended, only the main screen's text is left. The alternate screen's rows
    // are gone.
    EXPECT_TRUE(waitUntil([&] { return model().shellText() == QStringLiteral("$ vi notes"); }))
        << model().shellText().toStdString();
}

// Output that piled up while the window was busy (here: all of it, before the loop takes any) is
// taken in slices, and the event loop runs between two of them: a timer of the window that asks to
// run at every turn of the loop never sees more than a slice taken since its last run. The rows end
// with the flood's last line.
TEST_F(BuildShell, TakesAFloodInSlicesWithTheEventLoopBetweenThem)
{
    fakes.openReadyShell();
    QByteArray lines;
    // Lines are added until the payload is within 80 bytes of the frame limit, so each message
    // stays a single frame.
    for (int line = 0; lines.size() < AgentCoreShellProtocol::kMaximumFrameBytes - 80; ++line)
        lines += "\x1b[1;32m   Compiling\x1b[0m unit_" + QByteArray::number(line) + "\r\n";
    const QByteArray message = output(1, lines);
    constexpr int kMessages = 48;
    for (int i = 0; i < kMessages; ++i)
        fakes.socket().deliver(message);
    fakes.socket().deliver(output(2, "\x1b[32mFLOOD DONE\x1b[0m\r\n"));

    // A slice holds as many messages as fit in the undrawn allowance, plus one more that may cross
    // it.
    const qsizetype perSlice = NativeDocuments::kMaximumUndrawn / message.size() + 1;
    qsizetype last = fakes.socket().queued();
    qsizetype mostTaken = 0;
    int ticks = 0;
    QTimer everyTurn;
    // With interval 0, the timer runs on each turn of the event loop. Between runs it records the
    // largest number of queued messages taken from the socket.
    QObject::connect(&everyTurn, &QTimer::timeout, [&] {
        const qsizetype now = fakes.socket().queued();
        mostTaken = std::max(mostTaken, last - now);
        last = now;
        ++ticks;
    });
    everyTurn.start(0);
    ShellLines &rows = *model().shellLines();
    ASSERT_TRUE(waitUntil([&] {
        return fakes.socket().queued() == 0 && rows.rowCount() > 0 &&
               rows.data(rows.index(rows.rowCount() - 1), ShellLines::TextRole).toString() == u"FLOOD DONE";
    }));
    everyTurn.stop();
    // The timer and the slice that follows it may trade places once in a while.
    EXPECT_LE(mostTaken, 2 * perSlice) << ticks << " turns";
    // 48 messages taken in slices of at most 2 * `perSlice` need at least this many turns of the
    // loop.
    EXPECT_GE(ticks, kMessages / (2 * perSlice));
    // Units are numbered from 0, so the last unit's number is the count of lines minus one.
    EXPECT_TRUE(model().shellText().endsWith(QStringLiteral("unit_%1\nFLOOD DONE").arg(lines.count('\n') - 1)))
        << model().shellText().right(80).toStdString();
}

TEST_F(BuildShell, GrantsThatCannotBeUsedChangeNothingAndGiveANewShellBack)
{
    struct Case
    {
        const char *url;
        QString sentence;
    };
    const QString invalid = QStringLiteral("The build-shell grant was invalid.");
    const QString insecure = QStringLiteral("The build-shell grant was not a secure WebSocket URL.");
    // The https and ws schemes get the "invalid" sentence. A wss URL with user info, a fragment or
    // no host gets the "not a secure WebSocket URL" sentence.
    for (const Case &c : {Case{"https://bedrock-agentcore.us-east-1.amazonaws.com/s", invalid},
                          Case{"ws://bedrock-agentcore.us-east-1.amazonaws.com/s", invalid},
                          Case{"wss://user:pw@bedrock-agentcore.us-east-1.amazonaws.com/s", insecure},
                          Case{"wss://bedrock-agentcore.us-east-1.amazonaws.com/s#x", insecure},
                          Case{"wss:///s", insecure}}) {
        // Each case uses its own fakes, so one case's requests and sockets never show up in
        // another case's checks.
        ModelOnFakes fakes;
        fakes.configure();
        fakes.platform.shellURL = QString::fromLatin1(c.url);
        EXPECT_EQ(failureOf(fakes.model->openShell()), c.sentence) << c.url;
        EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Not opened")) << c.url;
        EXPECT_EQ(fakes.model->shellID(), std::nullopt);
        EXPECT_TRUE(fakes.sockets.empty());
        // Even a grant that cannot be used is followed by a release of the shell it named.
        EXPECT_EQ(fakes.platform.fields(), (std::vector<QString>{kShellField, kCloseField})) << c.url;
    }
}

TEST_F(BuildShell, AGrantArrivingAfterCloseIsGivenBack)
{
    auto held = std::make_shared<Gate>();
    fakes.platform.script(kShellField, FakePlatform::Answer::heldBy(held));
    auto late = model().openShell();
    // `close` starts while the grant is still held, so the grant arrives after the model has begun
    // closing.
    auto closing = model().close();
    held->open();
    awaitFor(std::move(late));
    awaitFor(std::move(closing));
    EXPECT_EQ(fakes.platform.fields(), (std::vector<QString>{kShellField, kCloseField}));
    // The release names the shell that the late grant carried, and no socket is ever opened for
    // it.
    EXPECT_EQ(fakes.platform.requests.back().variables["input"]["shellId"], "shell-1");
    EXPECT_TRUE(fakes.sockets.empty());
    EXPECT_EQ(model().shellID(), std::nullopt);
}

TEST_F(BuildShell, ANewShellEmptiesTheTranscriptAndAReconnectKeepsIt)
{
    fakes.openReadyShell();
    fakes.socket().deliver(output(1, "kept"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText() == QStringLiteral("kept"); }));
    // With a shell already held, `openShell` is a reconnect. It asks for the same shell by ID and
    // leaves the transcript as it was.
    awaitFor(model().openShell());
    EXPECT_EQ(fakes.platform.requests.back().variables["input"]["shellId"], "shell-1");
    EXPECT_EQ(model().shellText(), QStringLiteral("kept"));
    // The previous connection goes away with 1001.
    EXPECT_EQ(fakes.sockets.front()->cancelledWith, std::vector<int>{1001});

    // This grant names a different shell than the one held. A reconnect refuses it and keeps
    // "shell-1".
    fakes.platform.script(kShellField, FakePlatform::Answer::with({{"shellId", "other"}, {"url", json::toStd(fakes.platform.shellURL)},
                                                   {"protocol", json::toStd(NativeDocuments::shellProtocol())}}));
    EXPECT_EQ(failureOf(model().openShell()), QStringLiteral("The reconnect grant changed the shell identity."));
    EXPECT_EQ(model().shellID(), QStringLiteral("shell-1"));

    awaitFor(model().close());
    // A closed model refuses every request until it is configured again, so the next `openShell`
    // needs this call.
    fakes.configure();
    fakes.platform.nextShellID = QStringLiteral("shell-2");
    awaitFor(model().openShell());
    // A grant of a new shell, "shell-2", starts from an empty transcript, unlike the reconnect
    // above.
    EXPECT_TRUE(model().shellText().isEmpty());
}

TEST_F(BuildShell, AnotherProtocolIsRejectedAndItsShellReleased)
{
    fakes.openReadyShell();
    // The grant names the held shell but a protocol other than `shellProtocol()`.
    fakes.platform.script(kShellField, FakePlatform::Answer::with({{"shellId", "shell-1"}, {"url", json::toStd(fakes.platform.shellURL)},
                                                   {"protocol", "other.v2"}}));
    EXPECT_EQ(failureOf(model().openShell()), QStringLiteral("The build-shell grant used an unsupported protocol."));
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Shell protocol rejected"));
    EXPECT_EQ(model().shellID(), std::nullopt);
    EXPECT_FALSE(model().shellReady());
    // A rejected protocol cancels the socket with 1002, and the shell is released as well.
    EXPECT_EQ(fakes.socket().cancelledWith, std::vector<int>{1002});
    EXPECT_EQ(fakes.platform.fields().back(), kCloseField);
    fakes.clock->advance(10s);
    // After 10 seconds, at most the expiry's wait is sleeping. No reconnect is waiting, and no
    // second socket appears.
    EXPECT_TRUE(waitUntil([&] { return fakes.clock->sleeping() <= 1; })); // the expiry alone
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Shell protocol rejected"));
    EXPECT_EQ(fakes.sockets.size(), 1u);
}

TEST_F(BuildShell, EndsOnCloseMessagesEndingStatusesAndTheirCloseCodes)
{
    struct Case
    {
        const char *name;
        // `platform` acts on the ready socket. `status` and `cancelledWith` are what the model
        // must show and which close code it must cancel the socket with in response.
        std::function<void(FakeShellSocket &)> platform;
        QString status;
        int cancelledWith;
    };
    const QString closed = QStringLiteral("Shell closed or protocol rejected; retry available");
    const std::vector<Case> cases = {
        {"CloseMessage", [](FakeShellSocket &s) { s.deliver(output(0xFF, "")); }, QStringLiteral("Shell exited"), 1000},
        {"ExitStatus",
         [](FakeShellSocket &s) {
             // A "Success" status whose cause is "ExitCode" with message "3" is shown as a failed
             // exit with code 3.
             s.deliverStatus(Json{{"status", "Success"},
                                  {"metadata", {{"shellId", "shell-1"}}},
                                  {"details", {{"causes", {{{"reason", "ExitCode"}, {"message", "3"}}}}}}});
         },
         QStringLiteral("Shell exited with failure (exit 3)"), 1000},
        {"TextMessage", [](FakeShellSocket &s) { s.deliver("{}", false); }, closed, 1002},
        {"UndecodableMessage", [](FakeShellSocket &s) { s.deliver(output(9, "x")); }, closed, 1002},
        {"ForeignShell", [](FakeShellSocket &s) { s.deliverStatus(connectStatus(QStringLiteral("other"))); }, closed,
         1002},
        {"OversizeMessage", [](FakeShellSocket &s) { s.endWithInvalidFrame(1009); }, closed, 1002},
        {"Close1000", [](FakeShellSocket &s) { s.end(1000); }, closed, 1002},
        {"Close1003", [](FakeShellSocket &s) { s.end(1003); }, closed, 1002},
        {"Close4000", [](FakeShellSocket &s) { s.end(4000); },
         QStringLiteral("Another client attached; reconnect manually"), 1002},
    };
    // Each case uses its own fakes, so each starts from one grant and one ready socket.
    for (const Case &c : cases) {
        ModelOnFakes fakes;
        fakes.configure();
        fakes.openReadyShell();
        c.platform(fakes.socket());
        ASSERT_TRUE(waitUntil([&] { return fakes.model->shellStatus() == c.status; })) << c.name;
        EXPECT_FALSE(fakes.model->shellReady()) << c.name;
        EXPECT_EQ(fakes.socket().cancelledWith, std::vector<int>{c.cancelledWith}) << c.name;
        fakes.clock->advance(10s);
        QCoreApplication::processEvents();
        // Even 10 seconds later, none of these endings has led to a second grant. The shell is not
        // reconnected.
        EXPECT_EQ(fakes.platform.fields(), std::vector<QString>{kShellField}) << c.name << ": no reconnect";
    }
}

TEST_F(BuildShell, ReconnectsFiveTimesWithGrowingWaitsThenGivesUp)
{
    fakes.openReadyShell();
    const std::size_t sleepsBefore = fakes.clock->sleeps.size();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const std::size_t sockets = fakes.sockets.size();
        // The first end has close code 0 and later ends 1006. The second argument appears in the
        // status as "transport 1".
        fakes.socket().end(attempt == 1 ? 0 : 1006, 1);
        const QString expected = QStringLiteral("Reconnecting (%1/5; close %2; transport 1)")
                                     .arg(attempt)
                                     .arg(attempt == 1 ? 0 : 1006);
        ASSERT_TRUE(waitUntil([&] { return fakes.model->shellStatus() == expected; })) << attempt;
        // Eight seconds covers the longest wait in the series, so each attempt opens its new
        // socket before the next end.
        fakes.clock->advance(8s);
        ASSERT_TRUE(waitUntil([&] { return fakes.sockets.size() == sockets + 1; })) << attempt;
        EXPECT_EQ(fakes.model->shellStatus(), QStringLiteral("Connecting"));
    }
    std::vector<std::chrono::milliseconds> waits;
    for (std::size_t i = sleepsBefore; i < fakes.clock->sleeps.size(); ++i)
        if (fakes.clock->sleeps[i] != 15s && fakes.clock->sleeps[i] < 30s)
            waits.push_back(fakes.clock->sleeps[i]);
    // The wait doubles from 500 ms on each attempt: 500 ms, 1 s, 2 s, 4 s, then 8 s.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 1s, 2s, 4s, 8s}));

    FakeShellSocket &last = fakes.socket();
    // A sixth end, after five reconnects, gives up. The socket is cancelled with 1001 and none is
    // kept.
    last.end(0);
    ASSERT_TRUE(waitUntil([&] { return fakes.model->shellStatus() == QStringLiteral("Connection failed after five retries"); }));
    EXPECT_FALSE(fakes.model->hasShellSocket());
    EXPECT_EQ(last.cancelledWith, std::vector<int>{1001});
    // The shell stays held: "Open shell" re-grants it, and a connect status starts the count afresh.
    awaitFor(model().openShell());
    EXPECT_EQ(fakes.platform.requests.back().variables["input"]["shellId"], "shell-1");
    fakes.socket().deliverStatus(connectStatus(QStringLiteral("shell-1"), true));
    // A connect status whose replay flag is set is shown as "Connected · replay restored", and it
    // resets the attempt count to 0.
    ASSERT_TRUE(waitUntil([&] { return model().shellStatus() == QStringLiteral("Connected · replay restored"); }));
    EXPECT_EQ(model().reconnectAttempts(), 0);
}

TEST_F(BuildShell, AFailedReGrantLeavesARetryForTheUser)
{
    fakes.openReadyShell();
    // Every later grant is refused with "SHELL_GONE", so the first reconnect's re-grant fails.
    fakes.platform.script(kShellField, FakePlatform::Answer::with({{"ok", false}, {"refusal", "SHELL_GONE"}}));
    fakes.socket().end(1006);
    ASSERT_TRUE(waitUntil([&] { return fakes.model->shellStatus().startsWith(QStringLiteral("Reconnecting (1/5")); }));
    // 500 ms is the first reconnect wait. Once it ends, the re-grant is asked for and refused.
    fakes.clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return model().shellStatus() == QStringLiteral("Connection failed; retry available"); }));
}

TEST_F(BuildShell, ALoopWhoseSocketWasReplacedOrClosedChangesNothing)
{
    fakes.openReadyShell();
    FakeShellSocket &first = fakes.socket();
    awaitFor(model().openShell());
    // The replaced socket's output is ignored. Only the new socket's "fresh" reaches the
    // transcript.
    first.deliver(output(1, "stale"));
    fakes.socket().deliver(output(1, "fresh"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText() == QStringLiteral("fresh"); }));
    // The new socket has had no connect status yet, so the status is still "Connecting".
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Connecting"));

    awaitFor(model().close());
    // Ten seconds later, after close, no reconnect or expiry has changed the "Closed" status.
    fakes.clock->advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Closed"));
}

TEST_F(BuildShell, ExpiresAnHourAfterItsFirstGrantAcrossReconnects)
{
    fakes.openReadyShell();
    fakes.clock->advance(std::chrono::minutes(30));
    // 30 minutes in, this reconnect leaves the hour counted from the first grant.
    awaitFor(model().openShell()); // a reconnect keeps the first grant's time
    // Now 59:59.900 has passed since the first grant, which is still under the hour, so the
    // reconnect below is granted.
    fakes.clock->advance(std::chrono::minutes(29) + 59s + 900ms);
    awaitFor(model().openShell());
    EXPECT_EQ(fakes.platform.fields().size(), 3u);
    // At the hour the limit holds even before the expiry has run.
    fakes.clock->advance(100ms);
    // At exactly one hour, `openShell` is refused before any request goes out, so the field count
    // stays at 3.
    EXPECT_EQ(failureOf(model().openShell()),
              QStringLiteral("This shell reached its one-hour limit. Close it before opening another."));
    EXPECT_EQ(fakes.platform.fields().size(), 3u);
    // The expiry then releases the shell, sets "Closed" and clears `openedAt`.
    ASSERT_TRUE(waitUntil([&] { return model().shellStatus() == QStringLiteral("Closed"); }));
    EXPECT_EQ(fakes.platform.fields().back(), kCloseField);
    EXPECT_EQ(model().openedAt(), std::nullopt);
}

TEST_F(BuildShell, AnExpiryWhoseCloseFailsAsksForARetry)
{
    fakes.openReadyShell();
    // Every release answers HTTP 503, so the expiry's release fails.
    fakes.platform.script(kCloseField, FakePlatform::Answer::httpStatus(503));
    fakes.clock->advance(std::chrono::hours(1));
    ASSERT_TRUE(waitUntil([&] { return model().shellStatus() == QStringLiteral("Shell expiry cleanup requires retry"); }));
    // The failed release keeps the shell's ID, so a later close can still release it.
    EXPECT_EQ(model().shellID(), QStringLiteral("shell-1"));
}

// A close that cuts the expiry's wait short speaks for the shell's status itself: refused, it
// leaves the status as it was; accepted, it says "Closed". Neither asks the expiry for a retry.
TEST_F(BuildShell, ACloseThatCutsTheExpiryShortKeepsItsOwnStatus)
{
    fakes.openReadyShell();
    // This first close is refused with "SHELL_BUSY".
    fakes.platform.script(kCloseField, FakePlatform::Answer::with({{"ok", false}, {"refusal", "SHELL_BUSY"}}));
    EXPECT_EQ(failureOf(model().close()),
              QStringLiteral("The platform refused this workspace tool request (SHELL_BUSY)."));
    // The close ended the expiry's wait, and nothing on the clock is sleeping. Even so, the
    // refusal does not put the expiry's retry status in place.
    EXPECT_EQ(fakes.clock->sleeping(), 0); // the expiry's wait is over
    QCoreApplication::processEvents();
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Connected"));

    // The script held only one answer, so this close is accepted and sets "Closed" itself.
    awaitFor(model().close());
    QCoreApplication::processEvents();
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Closed"));
}
} // namespace
