// The actor: WorkspaceLog's coroutine operations run on its own executor and are awaited from the
// main thread's event loop; their failures reach the awaiting coroutine.
#include "WorkspaceLogTestSupport.h"

#include "core/WorkspaceLog.h"

#include <QThread>

using namespace journaltest;
using testsupport::awaitFor;

namespace
{
using WorkspaceLogTest = JournalFixture;

TEST_F(WorkspaceLogTest, AppendsAndReadsThroughTheActor)
{
    // The log's directory is the fixture's journal folder for this application id.
    WorkspaceLog log(configuration());
    EXPECT_EQ(log.directory(), directory);
    awaitFor(log.append(QStringLiteral("workspace.connected"), {{QStringLiteral("k"), QStringLiteral("v")}}));
    const WorkspaceEvent big = eventOfSize(100000);
    awaitFor(log.appendEvent(big));
    // A 20000-byte frame is over 7000 bytes and so is stored as slices, yet it reads back as one
    // event carrying the frame's own kind, "text".
    awaitFor(log.appendFrame(frameOfSize(20000, 7)));
    awaitFor(
        log.appendFrame(Json::parse(R"({"tenantId":"tenant-1","sessionId":"s","turnId":"t","seq":1,"kind":"json"})")));
    // Events come back in append order: the hub's event, the large event byte for byte, then each
    // frame as a single event.
    const JournalDeltas d = awaitFor(log.readDeltas());
    ASSERT_EQ(d.events.size(), 4u);
    EXPECT_EQ(d.events[0].kind, QStringLiteral("workspace.connected"));
    EXPECT_EQ(d.events[1].encode(), big.encode());
    EXPECT_EQ(d.events[2].kind, QStringLiteral("text"));
    EXPECT_EQ(d.events[3].kind, QStringLiteral("json"));
    // A second read returns only what arrived since the first, which here is nothing.
    EXPECT_TRUE(awaitFor(log.readDeltas()).events.empty());
}

TEST_F(WorkspaceLogTest, FailuresReachTheAwaitingCoroutine)
{
    WorkspaceLog log(configuration());
    // 16777217 bytes is one byte over 16 MiB; the HubError thrown on the actor reaches this thread
    // through the awaited task.
    EXPECT_EQ(sentenceOf([&] { awaitFor(log.appendFrame(QByteArray(16777217, 'x'))); }),
              QStringLiteral("Frame exceeds journal reassembly capacity."));
    // With the journal a link to /dev/null, both writing and reading refuse to open it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), journal()));
    EXPECT_EQ(sentenceOf([&] { awaitFor(log.append(QStringLiteral("x"), {})); }),
              QStringLiteral("Cannot open workspace event log."));
    EXPECT_EQ(sentenceOf([&] { awaitFor(log.readDeltas()); }), QStringLiteral("Cannot open workspace event log."));
}

TEST_F(WorkspaceLogTest, UnsafeFolderFailsTheInitialiser)
{
    QDir().mkpath(tmpBase() + QStringLiteral("/tavrilo"));
    // The application folder is itself a link to /, so constructing the log throws.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), directory));
    EXPECT_EQ(sentenceOf([&] { WorkspaceLog log(configuration()); }),
              QStringLiteral("Unsafe shared workspace directory: ") + directory);
    QFile::remove(directory);
}

// Two instances of one application id in one process share the journal like two processes do.
TEST_F(WorkspaceLogTest, InstancesOfOneAppShareTheJournal)
{
    WorkspaceLog writer(configuration());
    WorkspaceLog reader(configuration());
    // The reader's first read moves it past whatever is already there, so its second read holds
    // only the writer's event.
    awaitFor(reader.readDeltas());
    awaitFor(writer.append(QStringLiteral("shared"), {}));
    const JournalDeltas d = awaitFor(reader.readDeltas());
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].kind, QStringLiteral("shared"));
}

// Calls queued on the actor run in order; the main thread never blocks on them.
TEST_F(WorkspaceLogTest, QueuedCallsRunInOrder)
{
    WorkspaceLog log(configuration());
    // All 50 tasks are started before any is awaited, so the check is that the actor runs them in
    // the order they were queued.
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 50; ++i)
        tasks.push_back(log.append(QStringLiteral("n"), {{QStringLiteral("i"), QString::number(i)}}));
    for (auto &t : tasks)
        awaitFor(std::move(t));
    const JournalDeltas d = awaitFor(log.readDeltas());
    ASSERT_EQ(d.events.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(d.events[size_t(i)].payload.value(QStringLiteral("i")), QString::number(i));
}
} // namespace
