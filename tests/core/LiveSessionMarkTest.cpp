// A session's live mark: held by its owners, asked about without waiting and without creating it,
// and removed with its last owner, never while someone holds it.
#include "WorkspaceLogTestSupport.h"

#include "core/LiveSessionMark.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace journaltest;

namespace
{
const QString kSession = QStringLiteral("prj-0123456789abcdef");

class LiveMark : public JournalFixture
{
protected:
    QString markPath() const { return directory + QStringLiteral("/live/") + kSession + QStringLiteral(".lock"); }
    bool exists() const { return QFileInfo::exists(markPath()); }
    bool held() const { return LiveSessionMark::heldAnywhere(folder(), kSession); }
};

// Asking creates nothing: a mark that is not there is not held. The first owner makes it; it stays
// held and in place while any owner holds it, and goes with the last.
TEST_F(LiveMark, HeldWhileAnyOwnerHoldsItAndRemovedWithTheLast)
{
    EXPECT_FALSE(held());
    EXPECT_FALSE(exists()) << "asking created the mark";

    std::optional<LiveSessionMark> first = LiveSessionMark::tryHold(folder(), kSession);
    ASSERT_TRUE(first && first->holding());
    std::optional<LiveSessionMark> second = LiveSessionMark::tryHold(folder(), kSession);
    ASSERT_TRUE(second && second->holding());
    EXPECT_TRUE(held());
    EXPECT_TRUE(exists());

    first.reset();
    EXPECT_TRUE(held()) << "one owner let go, the other still holds it";
    EXPECT_TRUE(exists());
    second.reset();
    EXPECT_FALSE(held());
    EXPECT_FALSE(exists()) << "the last owner left its mark behind";
}

// A process that holds the mark exclusively (here another open of its file, as a tool that locks the
// folder's files has it) makes an attempt to take it return at once with nothing; asking sees it
// held and leaves it. Once it lets go, the next attempt takes the mark.
TEST_F(LiveMark, AnExclusiveHolderMakesAnAttemptReturnAtOnce)
{
    folder().privateFolder(QStringLiteral("live"));
    const int other = ::open(QFile::encodeName(markPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // Asked on a thread of its own, so that an attempt that waited would fail the case rather than
    // hold it: the lock is let go of when the answer is late.
    auto attempt = std::async(std::launch::async, [this] { return LiveSessionMark::tryHold(folder(), kSession); });
    const bool answered = attempt.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered)
        ::flock(other, LOCK_UN);
    ASSERT_TRUE(answered) << "the attempt waited for the exclusive holder";
    EXPECT_FALSE(attempt.get());
    EXPECT_TRUE(held());
    EXPECT_TRUE(exists());

    ::close(other);
    std::optional<LiveSessionMark> again = LiveSessionMark::tryHold(folder(), kSession);
    EXPECT_TRUE(again && again->holding());
}

// An owner that ended without letting go (a crash leaves the file, and the system the lock) left a
// mark nobody holds: asking says it is not held and removes it.
TEST_F(LiveMark, AMarkLeftBehindIsNotHeldAndIsRemovedWhenAsked)
{
    folder().privateFolder(QStringLiteral("live"));
    testsupport::writeFile(markPath(), QByteArray());
    ASSERT_TRUE(exists());
    EXPECT_FALSE(held());
    EXPECT_FALSE(exists());
}

// Owners that come and go at once, across threads as across processes: a taker that opened the
// file just before the last owner removed it must not believe it holds the mark (its lock is then on
// a file nobody else will look at). Whoever holds the mark is seen holding it.
TEST_F(LiveMark, OwnersComingAndGoingAtOnceAreAlwaysSeenHolding)
{
    const JournalFolder shared = folder();
    std::atomic<int> unseen{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> owners;
    for (int t = 0; t < 4; ++t) {
        owners.emplace_back([&] {
            for (int i = 0; i < 1500; ++i) {
                std::optional<LiveSessionMark> mark = LiveSessionMark::tryHold(shared, kSession);
                if (!mark)
                    continue;
                ++taken;
                if (!LiveSessionMark::heldAnywhere(shared, kSession))
                    ++unseen;
            }
        });
    }
    for (std::thread &owner : owners)
        owner.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(unseen.load(), 0) << "an owner held a mark that was no longer the session's";
    EXPECT_FALSE(held());
    EXPECT_FALSE(exists());
}

// Whatever stands in the mark's place that is not a file of this user is never followed, taken or
// removed.
TEST_F(LiveMark, ALinkInPlaceOfTheMarkIsNeverFollowed)
{
    folder().privateFolder(QStringLiteral("live"));
    const QString target = directory + QStringLiteral("/elsewhere");
    testsupport::writeFile(target, QByteArray("kept"));
    ASSERT_TRUE(QFile::link(target, markPath()));
    EXPECT_EQ(sentenceOf([&] { LiveSessionMark::tryHold(folder(), kSession); }),
              QStringLiteral("Cannot open event lock."));
    EXPECT_FALSE(held());
    EXPECT_TRUE(QFileInfo(markPath()).isSymLink());
    EXPECT_EQ(testsupport::readFile(target), QByteArray("kept"));
}
} // namespace
