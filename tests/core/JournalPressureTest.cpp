// The journal when it cannot simply be written: a lock another holder keeps, a write cut short by
// a file that cannot grow, and the reader of a process that passes over the frames it wrote itself.
#include "WorkspaceLogTestSupport.h"

#include "core/JournalError.h"
#include "core/WorkspaceLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

using namespace journaltest;
using testsupport::awaitFor;

namespace
{
class JournalPressure : public JournalFixture
{
protected:
    // The records of a frame of this tenant's session "s", turn "t".
    std::vector<QByteArray> frameRecords(const WorkspaceLog &log, int seq) const
    {
        return log.frameRecords(
            Json{{"tenantId", "tenant-1"}, {"sessionId", "s"}, {"turnId", "t"}, {"seq", seq}, {"kind", "text"}});
    }
    static QStringList kinds(const std::vector<WorkspaceEvent> &events)
    {
        QStringList out;
        for (const WorkspaceEvent &event : events)
            out.append(event.kind);
        return out;
    }
};

// A holder of the journal's lock: another open of the lock file, as another process has it.
class HeldLock
{
public:
    HeldLock(const QString &folder, int operation)
        : m_fd(::open(QFile::encodeName(folder + QStringLiteral("/events.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        EXPECT_EQ(::flock(m_fd, operation), 0);
    }
    ~HeldLock() { ::close(m_fd); }

private:
    int m_fd;
};

// A writer and a reader with a patience give up on a lock kept past it, saying the journal is
// busy, and change nothing; once it is free they go on as if nothing happened.
TEST_F(JournalPressure, ALockKeptPastThePatienceIsBusyAndChangesNothing)
{
    JournalWriter w = writer();
    JournalReader r = reader();
    w.setLockPatience(std::chrono::milliseconds(40));
    r.setLockPatience(std::chrono::milliseconds(40));
    w.append(QStringLiteral("before"), {});
    {
        const HeldLock held(directory, LOCK_EX);
        try {
            w.append(QStringLiteral("during"), {});
            ADD_FAILURE() << "the write did not wait for the lock";
        } catch (const JournalError &error) {
            EXPECT_TRUE(error.busy());
            EXPECT_EQ(error.description(), JournalError::busySentence());
        }
        try {
            r.readDeltas();
            ADD_FAILURE() << "the read did not wait for the lock";
        } catch (const JournalError &error) {
            EXPECT_TRUE(error.busy());
        }
    }
    {
        // Readers share the lock: a reader of another process holds back writes only.
        const HeldLock reading(directory, LOCK_SH);
        EXPECT_EQ(kinds(r.readDeltas().events), QStringList{QStringLiteral("before")});
    }
    w.append(QStringLiteral("after"), {});
    EXPECT_EQ(kinds(r.readDeltas().events), QStringList{QStringLiteral("after")});
}

struct CutCase
{
    const char *name;
    // Where the file stops growing, counted from the start of the batch's third record.
    qint64 intoThird;
    std::size_t whole;
};

class WriteCutShort : public JournalPressure, public ::testing::WithParamInterface<CutCase>
{
};

// A file that stops growing in the middle of a batch (a full disk; here the process's file size
// limit) keeps the whole records written and nothing of the record the write ran out in: the file
// is cut back to the end of the last whole one at once, so that it holds only whole records. The
// error says how many and why, and the next batch, with the rest, follows them directly, so that
// every record is read once.
TEST_P(WriteCutShort, SaysWhichRecordsAreInTheFile)
{
    JournalWriter w = writer();
    w.append(QStringLiteral("first"), {});
    std::vector<QByteArray> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(event(QStringLiteral("r%1").arg(i)).encode());
    const qint64 start = QFileInfo(journal()).size();
    const qint64 third = start + records[0].size() + 1 + records[1].size() + 1;

    struct rlimit before
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = rlim_t(third + GetParam().intoThird);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<JournalError> failure;
    try {
        w.writeLines(records);
    } catch (const JournalError &error) {
        failure = error;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);

    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->busy());
    EXPECT_EQ(failure->description(), QStringLiteral("Cannot append workspace event."));
    EXPECT_EQ(failure->systemError(), EFBIG);
    EXPECT_FALSE(failure->cause().isEmpty());
    EXPECT_EQ(failure->recordsWritten, GetParam().whole);
    EXPECT_EQ(failure->written.offset, quint64(start));
    QByteArray whole;
    for (std::size_t i = 0; i < GetParam().whole; ++i)
        whole += records[i] + '\n';
    EXPECT_EQ(failure->written.bytes, quint64(whole.size()));
    EXPECT_EQ(testsupport::readFile(journal()).mid(start), whole);

    w.writeLines({records.begin() + qsizetype(failure->recordsWritten), records.end()});
    EXPECT_EQ(kinds(reader().readDeltas().events),
              (QStringList{QStringLiteral("first"), QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2"),
                           QStringLiteral("r3"), QStringLiteral("r4")}));
}

INSTANTIATE_TEST_SUITE_P(Table, WriteCutShort,
                         ::testing::Values(CutCase{"AtARecordsStart", 0, 2}, CutCase{"InsideARecord", 30, 2},
                                           // Only its line feed is missing: cut all the same, and
                                           // written again with the rest.
                                           CutCase{"BeforeItsLineFeed", -1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A real disk that fills in the middle of a record: a small memory file system, mounted by a process
// in a mount namespace of its own. The batch that ran out of space leaves in the file exactly the
// records before the one it ran out in, and nothing of that one; once there is room again, the
// records written again follow them directly.
TEST_F(JournalPressure, ADiskThatFillsInARecordLeavesOnlyWholeRecords)
{
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    QProcess writer;
    writer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/journal_full_disk"),
                 {mountPoint.path(), appID, kTenant});
    ASSERT_TRUE(writer.waitForFinished(60000)) << "the full-disk writer did not end";
    const std::string said = writer.readAllStandardError().toStdString();
    if (writer.exitCode() == 77)
        GTEST_SKIP() << "This system does not let the test mount a small file system (" << said
                     << "); the file size limit cases cover the cut.";
    ASSERT_EQ(writer.exitCode(), 0) << said;
    const QJsonObject out = QJsonDocument::fromJson(writer.readAllStandardOutput()).object();
    const auto bytes = [&](const QJsonValue &value) { return QByteArray::fromBase64(value.toString().toLatin1()); };
    EXPECT_EQ(out[QStringLiteral("systemError")].toInt(), ENOSPC);
    const QJsonArray records = out[QStringLiteral("records")].toArray();
    const qsizetype written = qsizetype(out[QStringLiteral("recordsWritten")].toInteger());
    ASSERT_GT(written, 0);
    ASSERT_LT(written, records.size());

    QByteArray expected = bytes(out[QStringLiteral("first")]) + '\n';
    for (qsizetype i = 0; i < written; ++i)
        expected += bytes(records[i]) + '\n';
    EXPECT_EQ(bytes(out[QStringLiteral("afterFailure")]), expected);
    for (qsizetype i = written; i < records.size(); ++i)
        expected += bytes(records[i]) + '\n';
    EXPECT_EQ(bytes(out[QStringLiteral("final")]), expected);
}

// The reader of the process that merged frames before it wrote them passes over their records,
// however many it wrote between two reads, also in the file that a rotation set aside; what it
// wrote of its own otherwise, and what others wrote in between, it reads as ever. A reader of
// another process reads everything.
TEST_F(JournalPressure, TheOwnReaderPassesOverTheFramesItsModelMerged)
{
    WorkspaceLog log(configuration());
    JournalWriter other = writer();
    JournalReader watcher = reader();
    EXPECT_TRUE(watcher.readDeltas().events.empty());
    EXPECT_TRUE(awaitFor(log.readDeltas()).events.empty());
    int seq = 0;
    for (int batch = 0; batch < 50; ++batch) {
        std::vector<QByteArray> records;
        for (int i = 0; i < 100; ++i) {
            const std::vector<QByteArray> frame = frameRecords(log, ++seq);
            records.insert(records.end(), frame.begin(), frame.end());
        }
        awaitFor(log.appendRecords(std::move(records)));
    }
    awaitFor(log.append(QStringLiteral("workspace.connected"), {}));
    other.append(QStringLiteral("elsewhere"), {});
    awaitFor(log.appendRecords(frameRecords(log, ++seq)));
    // Set aside as a rotation does; the own reader finishes the old file before the new one.
    ASSERT_TRUE(folder().rotate());
    awaitFor(log.appendRecords(frameRecords(log, ++seq)));
    other.append(QStringLiteral("after rotation"), {});

    EXPECT_EQ(kinds(awaitFor(log.readDeltas()).events),
              (QStringList{QStringLiteral("workspace.connected"), QStringLiteral("elsewhere"),
                           QStringLiteral("after rotation")}));
    EXPECT_TRUE(awaitFor(log.readDeltas()).events.empty());

    const std::vector<WorkspaceEvent> all = watcher.readDeltas().events;
    ASSERT_EQ(all.size(), std::size_t(seq) + 3);
    EXPECT_EQ(all.front().id,
              WorkspaceEvent::projectionID(Json{{"sessionId", "s"}, {"turnId", "t"}, {"seq", 1}}, QString()));
}
} // namespace
