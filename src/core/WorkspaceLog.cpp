/*
 * Runs every file operation of the shared event journal on one serial executor, so that only one
 * runs at a time and none blocks the caller. Each asynchronous method moves its arguments into a
 * named lambda, hands it to m_executor.run and awaits it. Writes of records the caller has already
 * merged go through writeMerged, which has the reader pass over them so that readDeltas does not
 * return them again. The reader is built on the writer's folder, so m_writer must be initialised
 * before m_reader, which the order of the members ensures.
 */
#include "core/WorkspaceLog.h"

// The work is a named local rather than a temporary inside the co_await expression: GCC 12 destroys
// a temporary with non-trivial captures there twice.

WorkspaceLog::WorkspaceLog(const HubConfiguration &configuration)
    : m_configuration(configuration),
      m_writer(JournalFolder::setUp(configuration.appID), configuration.appID, configuration.tenantID),
      m_reader(m_writer.folder(), configuration.appID, configuration.tenantID),
      m_executor(QStringLiteral("WorkspaceLog"))
{
    // Both sides get the same patience, so a lock held by a stuck process fails a write and a read
    // after the same wait.
    m_writer.setLockPatience(kLockPatience);
    m_reader.setLockPatience(kLockPatience);
}

QCoro::Task<void> WorkspaceLog::append(QString kind, EventPayload payload)
{
    auto work = [this, kind = std::move(kind), payload = std::move(payload)] { m_writer.append(kind, payload); };
    co_await m_executor.run(std::move(work));
}

QCoro::Task<void> WorkspaceLog::appendEvent(WorkspaceEvent event)
{
    auto work = [this, event = std::move(event)] { m_writer.appendEvent(event); };
    co_await m_executor.run(std::move(work));
}

QCoro::Task<void> WorkspaceLog::appendFrame(QByteArray frame)
{
    auto work = [this, frame = std::move(frame)] { m_writer.appendFrame(frame); };
    co_await m_executor.run(std::move(work));
}

QCoro::Task<void> WorkspaceLog::appendFrame(Json frame)
{
    // The frame is serialised on the executor, not on the caller's thread.
    auto work = [this, frame = std::move(frame)] { m_writer.appendFrame(json::dump(frame)); };
    co_await m_executor.run(std::move(work));
}

std::vector<QByteArray> WorkspaceLog::frameRecords(const Json &frame) const
{
    // Runs on the calling thread and never goes through the executor.
    return m_writer.frameRecords(json::dump(frame));
}

void WorkspaceLog::writeMerged(const std::vector<QByteArray> &records)
{
    try {
        // The reader passes over the records that were just written, so its next delta skips the
        // caller's own frames.
        m_reader.passOver(m_writer.writeLines(records));
    } catch (const JournalError &error) {
        // A partial write still moves the reader past the records written whole, otherwise the
        // next readDeltas would return them. The rethrow then reports the failure.
        m_reader.passOver(error.written);
        throw;
    }
}

QCoro::Task<void> WorkspaceLog::appendRecords(std::vector<QByteArray> records)
{
    auto work = [this, records = std::move(records)] { writeMerged(records); };
    co_await m_executor.run(std::move(work));
}

void WorkspaceLog::postRecords(std::vector<QByteArray> records)
{
    m_executor.post([this, records = std::move(records)] {
        try {
            writeMerged(records);
        } catch (const std::exception &) {
            // Nobody waits for these lines: the last frames of a model that is going away.
        }
    });
}

QCoro::Task<JournalDeltas> WorkspaceLog::readDeltas()
{
    auto work = [this] { return m_reader.readDeltas(); };
    // The executor's result, the deltas read, is handed to the awaiting caller.
    co_return co_await m_executor.run(std::move(work));
}
