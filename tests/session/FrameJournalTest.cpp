// The records of merged frames on their way to the journal: written in order without the intake
// waiting, kept while another process holds the lock or the journal cannot be written, written once
// it can be; and what the status line says meanwhile and afterwards.
#include "SessionTestSupport.h"

#include "core/JournalFolder.h"
#include "core/JournalReader.h"
#include "headless/LockHolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace sessiontest;
using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
class FrameJournalTest : public ::testing::Test
{
protected:
    FrameJournalTest() : m_configuration(journalConfiguration()), log(std::make_shared<WorkspaceLog>(m_configuration))
    {}
    ~FrameJournalTest() override { QDir(log->directory()).removeRecursively(); }

    // The records of frames `first` to `last` of session "s".
    std::vector<QByteArray> frames(int first, int last) const
    {
        std::vector<QByteArray> records;
        for (int seq = first; seq <= last; ++seq) {
            const std::vector<QByteArray> one = log->frameRecords(
                Json{{"tenantId", json::toStd(kTenant)}, {"sessionId", "s"}, {"turnId", "t"}, {"seq", seq}, {"kind", "text"}});
            records.insert(records.end(), one.begin(), one.end());
        }
        return records;
    }
    // The sequence numbers in the journal, as another process reads them.
    std::vector<qint64> journaled() const
    {
        std::vector<qint64> seqs;
        JournalReader reader(JournalFolder(log->directory()), m_configuration.appID, kTenant);
        for (const WorkspaceEvent &event : reader.readDeltas().events)
            if (const auto key = WorkspaceEvent::frameKey(event.id))
                seqs.push_back(key->seq);
        return seqs;
    }
    static std::vector<qint64> range(qint64 first, qint64 last)
    {
        std::vector<qint64> out;
        for (qint64 seq = first; seq <= last; ++seq)
            out.push_back(seq);
        return out;
    }
    // A configuration with an application id of its own, so a journal of its own.
    static HubConfiguration journalConfiguration()
    {
        HubConfiguration c = configuration();
        c.appID = QStringLiteral("hub-frames-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        return c;
    }
    QString lockPath() const { return log->directory() + QStringLiteral("/events.lock"); }

    HubConfiguration m_configuration;
    std::shared_ptr<WorkspaceLog> log;
};

TEST_F(FrameJournalTest, WritesWhatIsAddedInOrderWithoutTheCallerWaiting)
{
    FrameJournal journal;
    journal.add(log, frames(1, 3));
    journal.flush();
    journal.add(log, frames(4, 5));
    EXPECT_EQ(journal.waitingRecords(), 5);
    EXPECT_TRUE(awaitFor(journal.written(CancelToken())));
    EXPECT_EQ(journal.waitingRecords(), 0);
    EXPECT_EQ(journal.waitingBytes(), 0);
    EXPECT_EQ(journaled(), range(1, 5));
    EXPECT_TRUE(journal.sentence().isEmpty());
}

// Another process holds the lock for a few seconds: the records wait (the adder never does), the
// lock held long is said, and once it is free they are written, in order, once.
TEST_F(FrameJournalTest, ALockHeldElsewhereIsSaidAndItsRecordsAreWrittenOnceItIsFree)
{
    FrameJournal journal;
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(startLockHolder(holder, log->directory()));
    journal.add(log, frames(1, 100));
    journal.flush();
    journal.add(log, frames(101, 200));
    ASSERT_TRUE(waitUntil([&] { return journal.heldLong(); }, 10s));
    EXPECT_FALSE(journal.failing());
    EXPECT_FALSE(journal.blocksIntake());
    EXPECT_EQ(journal.sentence(),
              QStringLiteral("Another process holds the event journal. New events wait to be written."));
    EXPECT_EQ(journal.waitingRecords(), 200);
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_TRUE(awaitFor(journal.written(CancelToken()), 10s));
    EXPECT_FALSE(journal.heldLong());
    EXPECT_EQ(journaled(), range(1, 200));
}

// A journal whose lock cannot be opened (as in a read-only folder): the records stay, the journal
// says why it cannot be written and holds the intake back, and a second after it can be written
// again they are.
TEST_F(FrameJournalTest, AJournalThatCannotBeWrittenKeepsItsRecordsUntilItCan)
{
    FrameJournal journal;
    ASSERT_TRUE(QFile::remove(lockPath()) || !QFile::exists(lockPath()));
    ASSERT_TRUE(QDir().mkdir(lockPath()));
    journal.add(log, frames(1, 10));
    journal.flush();
    ASSERT_TRUE(waitUntil([&] { return journal.failing(); }, 10s));
    EXPECT_TRUE(journal.blocksIntake());
    EXPECT_EQ(journal.cause(), QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(journal.sentence(), QStringLiteral("The event journal cannot be written (%1). The live turn is not "
                                                 "followed until it can be.")
                                      .arg(journal.cause()));
    // Added meanwhile: written after the others.
    journal.add(log, frames(11, 12));
    ASSERT_TRUE(QDir().rmdir(lockPath()));
    EXPECT_TRUE(awaitFor(journal.written(CancelToken()), 10s));
    EXPECT_FALSE(journal.failing());
    EXPECT_EQ(journaled(), range(1, 12));
}

struct StatusCase
{
    const char *name;
    // Something else the status line says while the journal cannot be written.
    QString meanwhile;
    QString after;
};

class JournalStatusLine : public FrameJournalTest, public ::testing::WithParamInterface<StatusCase>
{
};

// The status line says that the journal cannot be written, and then that it can be again, unless it
// has said something else since: then that stands.
TEST_P(JournalStatusLine, SaysTheFailureAndItsEndWithoutHidingNewerNews)
{
    std::unique_ptr<HubModel> model = makeModel();
    model->setConfiguration(m_configuration);
    model->setIdentityToken(identityToken());
    model->setLog(log);
    model->setChangesShuttingDown(true);
    ASSERT_TRUE(QFile::remove(lockPath()) || !QFile::exists(lockPath()));
    ASSERT_TRUE(QDir().mkdir(lockPath()));
    {
        auto batch = model->frameBatches()();
        awaitFor(model->receiveFrame(
            Json{{"kind", "text"}, {"turnId", "t"}, {"seq", 1}, {"payload", {{"text", "one"}}}}));
        awaitFor(batch->finish());
    }
    ASSERT_TRUE(waitUntil([&] { return model->frameJournal().failing(); }, 10s));
    EXPECT_EQ(model->message(), model->frameJournal().sentence());
    if (!GetParam().meanwhile.isEmpty())
        model->setMessage(GetParam().meanwhile);
    ASSERT_TRUE(QDir().rmdir(lockPath()));
    ASSERT_TRUE(waitUntil([&] { return !model->frameJournal().failing(); }, 10s));
    EXPECT_EQ(model->message(), GetParam().after);
    EXPECT_EQ(journaled(), range(1, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalStatusLine,
                         ::testing::Values(StatusCase{"NothingSaidMeanwhile", {}, FrameJournal::recoveredSentence()},
                                           StatusCase{"SomethingSaidMeanwhile", QStringLiteral("Approval recorded."),
                                                      QStringLiteral("Approval recorded.")}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
