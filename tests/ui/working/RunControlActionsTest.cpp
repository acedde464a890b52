/*
 * Tests `stopNotedSession`, which notes the session's id, waits for one event-loop pass, and then
 * closes that session only if the id is unchanged and nothing cancelled it. If the id changed, it
 * reports a sentence instead of closing. A close that throws is absorbed, so the awaited task does
 * not rethrow.
 */
#include "ui/working/RunControlActions.h"

#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

namespace
{
using testsupport::awaitFor;

// A session that a test can switch, and what a stop did to it.
struct FakeSession
{
    // The id the stop notes on entry; a test that changes it before the hop ends makes the stop
    // refuse.
    QString id = QStringLiteral("prj-a");
    QStringList reports;
    int closes = 0;
    bool closeFails = false;

    // Every callable captures `this`, so the `FakeSession` must outlive both the target and the
    // stop task built from it.
    stopcheck::Target target()
    {
        return {[this] { return id; }, [this](const QString &sentence) { reports.append(sentence); },
                [this]() -> QCoro::Task<void> {
                    // The close is counted before the throw, so the failure test still sees one
                    // close.
                    ++closes;
                    if (closeFails)
                        throw std::runtime_error("cleanup failed");
                    co_return;
                }};
    }
};

TEST(StopCheck, ClosesTheSessionThatIsStillCurrentAfterTheHop)
{
    FakeSession session;
    awaitFor(stopcheck::stopNotedSession(session.target()));
    EXPECT_EQ(session.closes, 1);
    EXPECT_TRUE(session.reports.isEmpty());
}

TEST(StopCheck, RefusesWhenTheSessionChangedDuringTheHop)
{
    FakeSession session;
    QObject context;
    // Queued before the stop starts, so it runs in the event-loop pass the stop waits for.
    QMetaObject::invokeMethod(
        &context, [&session] { session.id = QStringLiteral("prj-b"); }, Qt::QueuedConnection);
    QCoro::Task<void> stop = stopcheck::stopNotedSession(session.target());
    // The queued switch has not run yet, so the stop has noted the id and is suspended in its hop.
    EXPECT_EQ(session.id, QStringLiteral("prj-a")); // the stop has not resumed yet
    awaitFor(std::move(stop));
    EXPECT_EQ(session.closes, 0);
    EXPECT_EQ(session.reports, QStringList{QStringLiteral("Stop does not match the active session.")});
}

TEST(StopCheck, DropsTheCleanupFailureItsOwnerReports)
{
    FakeSession session;
    session.closeFails = true;
    EXPECT_NO_THROW(awaitFor(stopcheck::stopNotedSession(session.target())));
    EXPECT_EQ(session.closes, 1);
    EXPECT_TRUE(session.reports.isEmpty());
}

TEST(StopCheck, DoesNothingOnceCancelledDuringTheHop)
{
    FakeSession session;
    CancelSource source;
    QCoro::Task<void> stop = stopcheck::stopNotedSession(session.target(), source.token());
    // Cancelling after the task is made but before it is awaited lands inside the hop, so the stop
    // neither closes nor reports.
    source.cancel();
    awaitFor(std::move(stop));
    EXPECT_EQ(session.closes, 0);
    EXPECT_TRUE(session.reports.isEmpty());
}
} // namespace
