/*
 * Drives the quit guard and the close guard through one table of scripted cases and checks the
 * outcome of each case. A case is a list of user requests, clean-up endings and window drops, and
 * the checks cover what each guard answered, how many clean-ups it started, what it reported,
 * whether it is still pending and what it wrote to standard error. ControlledCleanup plays the
 * session model: its clean-up suspends until the test emits finished, so the test decides when
 * each clean-up ends and how. GuardUnderTest builds either guard around a shared model and
 * collects its signal reports, while StandardErrorCapture redirects descriptor 2 into a temporary
 * file for the length of a case. Two further tests cover a model destroyed before a quit and a
 * close called on the window itself.
 */
#include "ui/window/CleanupGuards.h"
#include "core/HubError.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::waitUntil;

namespace
{
// A model whose clean-up the test ends: it waits until `finish(true)` (completed) or `finish(false)`
// (failed) and counts how often it was started.
class ControlledCleanup : public QObject, public SessionCleanup
{
    Q_OBJECT

public:
    bool owned = false;
    int started = 0;

    bool hasOwnedCleanup() const override { return owned; }
    // Suspends on the finished signal; only a success clears owned, so after a failure
    // hasOwnedCleanup still reports true and a later request starts another clean-up
    // (QuitAfterAFailedCleanupTriesAgain expects two starts).
    QCoro::Task<bool> closeSession() override
    {
        // Counted before the wait, so a clean-up still in flight already shows in started.
        ++started;
        const bool succeeded = co_await qCoro(this, &ControlledCleanup::finished);
        if (succeeded)
            owned = false;
        co_return succeeded;
    }
    void finish(bool succeeded) { Q_EMIT finished(succeeded); }

Q_SIGNALS:
    void finished(bool succeeded);
};

// Everything written to standard error while it lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        m_file.open();
        // Flushing first keeps output buffered before the capture out of the file.
        std::fflush(stderr);
        // The real descriptor is kept so restore can put it back after the redirection.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    // Ends the capture before reading, so nothing written afterwards lands in the file; the text
    // is read from the start.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // A negative m_saved means the capture has already ended, so the destructor after text()
        // does nothing.
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// What a failed clean-up is expected to write: the guard's line and a newline; cases without a
// failure expect nothing written.
const QByteArray quitLine = QByteArray(QuitGuard::blockedLine) + '\n';
const QByteArray closeLine = QByteArray(CloseGuard::remainsOpenLine) + '\n';

// A window that records the close events it was finally given.
class RecordingWindow : public QWindow
{
public:
    int closesReached = 0;

protected:
    bool event(QEvent *event) override
    {
        // Only close events handed to the window itself are counted; the refusal test expects zero
        // while a clean-up runs, so the guard stops the event before it arrives here.
        if (event->type() == QEvent::Close)
            ++closesReached;
        return QWindow::event(event);
    }
};

enum class Guard { quit, close };

// What the user and the clean-up do, in order. `request` asks the guard to let the hub quit (or the
// window close); `succeed` and `fail` end the running clean-up; `dropWindow` destroys the window.
enum class Step { request, succeed, fail, dropWindow };

// One scenario per row; a row sets only the fields that differ from these defaults.
struct GuardCase
{
    const char *name;
    Guard guard;
    bool owned;
    QList<Step> script;
    QList<bool> answers; // per request: true when the guard lets it through at once
    int cleanups;
    QList<bool> replies;  // the guard's report of each clean-up it started
    int windowCloses = 0; // closes the guard itself re-issued and let through to the window
    int previousAsks = 0; // how often the close guard asked the window's own predicate
    // Whether the guard is still waiting on a clean-up once the script is over.
    bool pendingAtEnd = false;
    QByteArray standardError = {};
    bool haveModel = true;      // the quit guard has been given the model
    bool previousAllows = true; // the window's own predicate
};

// Both guards behind one face, so that one table drives them through the same scripts.
struct GuardUnderTest
{
    explicit GuardUnderTest(const GuardCase &c) : model(std::make_shared<ControlledCleanup>())
    {
        model->owned = c.owned;
        if (c.guard == Guard::quit) {
            quit = std::make_unique<QuitGuard>();
            // Without the model, the quit guard has no clean-up to wait for and, per
            // QuitNoModelYet, quits at once.
            if (c.haveModel)
                quit->setModel(model);
            QObject::connect(quit.get(), &QuitGuard::replied, [this](bool go) { replies << go; });
            // Quit cases leave close and window null; request, pending and the final checks use
            // that to tell the two guards apart.
            return;
        }
        close = std::make_unique<CloseGuard>(model);
        window = std::make_unique<RecordingWindow>();
        window->create();
        close->attach(window.get());
        // previousAllows is captured by value, and every call is counted in previousAsks, which
        // the close cases compare with their expectation.
        close->setPrevious([this, allows = c.previousAllows] {
            ++previousAsks;
            return allows;
        });
        QObject::connect(close.get(), &CloseGuard::cleanupFinished, [this](bool succeeded) { replies << succeeded; });
    }

    // For the quit guard only QuitNow counts as letting the request through; any other answer
    // counts as held.
    bool request() { return quit ? quit->requestQuit() == QuitGuard::Answer::QuitNow : close->shouldClose(); }
    bool pending() const { return quit ? quit->terminationPending() : close->pending(); }
    void end(bool succeeded)
    {
        // Emitting finished resumes the model's suspended closeSession; the guard's handling of
        // the result may follow later, hence the wait until it is no longer pending.
        model->finish(succeeded);
        EXPECT_TRUE(waitUntil([&] { return !pending(); }));
    }

    // What the guards report into outlives them.
    QList<bool> replies;
    int previousAsks = 0;
    std::shared_ptr<ControlledCleanup> model;
    std::unique_ptr<QuitGuard> quit;
    std::unique_ptr<CloseGuard> close;
    std::unique_ptr<RecordingWindow> window;
};

class CleanupGuardTest : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(CleanupGuardTest, HoldsTheWayOutUntilTheCleanupEnds)
{
    const GuardCase &c = GetParam();
    GuardUnderTest guard(c);
    // Created after the guard, so only output from the script and the checks is captured.
    StandardErrorCapture captured;

    QList<bool> answers;
    for (const Step step : c.script) {
        switch (step) {
        case Step::request:
            answers << guard.request();
            break;
        case Step::succeed:
            guard.end(true);
            break;
        case Step::fail:
            guard.end(false);
            break;
        case Step::dropWindow:
            // Destroys the window while its clean-up may still run; the following success must
            // still be reported, and with no window the expected close count is zero.
            guard.window.reset();
            break;
        }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(guard.model->started, c.cleanups);
    EXPECT_EQ(guard.replies, c.replies);
    EXPECT_EQ(guard.pending(), c.pendingAtEnd);
    // text() ends the capture, so output from the checks below goes to the real standard error.
    EXPECT_EQ(captured.text(), c.standardError);
    if (guard.close) {
        EXPECT_EQ(guard.window ? guard.window->closesReached : 0, c.windowCloses);
        EXPECT_EQ(guard.previousAsks, c.previousAsks);
        // Every close case expects this false after its script, whether or not a re-issued close
        // went through.
        EXPECT_FALSE(guard.close->cleanupApprovedClose());
    }
}

using enum Step;
// One case a row, its fields named.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    States, CleanupGuardTest,
    ::testing::Values(
        // Quitting.
        GuardCase{.name = "QuitNoModelYet", .guard = Guard::quit, .owned = true, .script = {request},
                  .answers = {true}, .cleanups = 0, .replies = {}, .haveModel = false},
        GuardCase{.name = "QuitNothingOwned", .guard = Guard::quit, .owned = false, .script = {request},
                  .answers = {true}, .cleanups = 0, .replies = {}},
        GuardCase{.name = "QuitCleanupOwned", .guard = Guard::quit, .owned = true, .script = {request},
                  .answers = {false}, .cleanups = 1, .replies = {}, .pendingAtEnd = true},
        GuardCase{.name = "QuitSecondRequestDuringCleanup", .guard = Guard::quit, .owned = true,
                  .script = {request, request}, .answers = {false, false}, .cleanups = 1, .replies = {},
                  .pendingAtEnd = true},
        GuardCase{.name = "QuitCleanupSucceeds", .guard = Guard::quit, .owned = true, .script = {request, succeed},
                  .answers = {false}, .cleanups = 1, .replies = {true}},
        GuardCase{.name = "QuitCleanupFails", .guard = Guard::quit, .owned = true, .script = {request, fail},
                  .answers = {false}, .cleanups = 1, .replies = {false}, .standardError = quitLine},
        GuardCase{.name = "QuitSecondRequestThenSuccessRepliesOnce", .guard = Guard::quit, .owned = true,
                  .script = {request, request, succeed}, .answers = {false, false}, .cleanups = 1,
                  .replies = {true}},
        GuardCase{.name = "QuitAfterAFailedCleanupTriesAgain", .guard = Guard::quit, .owned = true,
                  .script = {request, fail, request, succeed}, .answers = {false, false}, .cleanups = 2,
                  .replies = {false, true}, .standardError = quitLine},
        // Closing the window.
        GuardCase{.name = "CloseNothingOwnedPreviousAllows", .guard = Guard::close, .owned = false,
                  .script = {request}, .answers = {true}, .cleanups = 0, .replies = {}, .previousAsks = 1},
        GuardCase{.name = "CloseNothingOwnedPreviousRefuses", .guard = Guard::close, .owned = false,
                  .script = {request}, .answers = {false}, .cleanups = 0, .replies = {}, .previousAsks = 1,
                  .previousAllows = false},
        GuardCase{.name = "CloseCleanupOwned", .guard = Guard::close, .owned = true, .script = {request},
                  .answers = {false}, .cleanups = 1, .replies = {}, .pendingAtEnd = true},
        GuardCase{.name = "CloseSecondRequestDuringCleanup", .guard = Guard::close, .owned = true,
                  .script = {request, request}, .answers = {false, false}, .cleanups = 1, .replies = {},
                  .pendingAtEnd = true},
        GuardCase{.name = "CloseCleanupSucceedsAndTheCloseIsReissued", .guard = Guard::close, .owned = true,
                  .script = {request, succeed}, .answers = {false}, .cleanups = 1, .replies = {true},
                  .windowCloses = 1, .previousAsks = 1},
        GuardCase{.name = "CloseCleanupSucceedsButPreviousRefuses", .guard = Guard::close, .owned = true,
                  .script = {request, succeed}, .answers = {false}, .cleanups = 1, .replies = {true},
                  .previousAsks = 1, .previousAllows = false},
        GuardCase{.name = "CloseCleanupFailsWindowStays", .guard = Guard::close, .owned = true,
                  .script = {request, fail}, .answers = {false}, .cleanups = 1, .replies = {false},
                  .standardError = closeLine},
        GuardCase{.name = "CloseWindowGoneBeforeCleanupReturns", .guard = Guard::close, .owned = true,
                  .script = {request, dropWindow, succeed}, .answers = {false}, .cleanups = 1, .replies = {true}},
        GuardCase{.name = "CloseSecondRequestThenSuccess", .guard = Guard::close, .owned = true,
                  .script = {request, request, succeed}, .answers = {false, false}, .cleanups = 1,
                  .replies = {true}, .windowCloses = 1, .previousAsks = 1}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(QuitGuardTest, AModelGoneBeforeTheQuitQuitsAtOnce)
{
    auto model = std::make_shared<ControlledCleanup>();
    model->owned = true;
    QuitGuard guard;
    guard.setModel(model);
    // With the test's only pointer reset, the model is gone although it had reported an owned
    // clean-up.
    model.reset();
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Answer::QuitNow);
}

TEST(CloseGuardTest, RefusesTheWindowsCloseEventWhileACleanupRuns)
{
    auto model = std::make_shared<ControlledCleanup>();
    model->owned = true;
    CloseGuard guard(model);
    RecordingWindow window;
    window.create();
    window.show();
    guard.attach(&window);
    // The second attach must not add a second interception: a single clean-up starts and a single
    // close reaches the window.
    guard.attach(&window); // attaching the same window again changes nothing
    // The guard refuses the close event, so close() returns false and the window sees nothing,
    // while a clean-up is started.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.closesReached, 0);
    EXPECT_EQ(model->started, 1);
    model->finish(true);
    // After a successful clean-up the guard re-issues the close, which reaches the window once and
    // hides it.
    EXPECT_TRUE(waitUntil([&] { return window.closesReached == 1; }));
    EXPECT_FALSE(window.isVisible());
}
} // namespace

#include "CleanupGuardsTest.moc"
