#pragma once

#include "core/WorkspaceLog.h"
#include "core/async/CancelToken.h"
#include "core/async/Job.h"

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

// The journal records of the frames the session model merged, on their way to the journal. Frame
// intake adds them as it merges and does not wait for them: a task of their own writes them in
// order, many frames at a time. While another process holds the journal's lock they wait, and
// the window goes on showing what arrives; when the journal cannot be written (a full disk, a
// read-only folder) they are kept and tried again every second, and written once it can be.
// Nothing added is dropped while the model lives; what still waits when it goes is handed to the
// journal's own thread. Main thread only.
class FrameJournal : public QObject
{
    Q_OBJECT

public:
    // Records waiting past this many bytes hold the intake back (blocksIntake).
    static constexpr qsizetype kIntakeBacklog = 16 * 1024 * 1024;
    // Records written in one batch at most (a single frame's may be more, up to the journal's cap).
    static constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;
    // A lock another process holds this long is said (heldLong).
    static constexpr std::chrono::milliseconds kHeldLong{2000};
    // The wait before records that could not be written are tried again.
    static constexpr std::chrono::milliseconds kRetryDelay{1000};

    explicit FrameJournal(QObject *parent = nullptr);
    ~FrameJournal() override;

    // Records of merged frames, for `log`, in order; written soon after (flush).
    void add(std::shared_ptr<WorkspaceLog> log, std::vector<QByteArray> records);
    // Starts writing what waits, unless a write runs already or a retry is due.
    void flush();

    // Waits until every record added before the call is written, and says so; false when `token`
    // fired first (the records are written all the same, later).
    QCoro::Task<bool> written(CancelToken token);
    // Waits until nothing waits, or until the journal cannot be written or another process has held
    // it long: what waits then stays, and is written later.
    QCoro::Task<void> settled(CancelToken token = {});

    // The journal cannot be written; `cause` says why, in the system's words where they are known.
    bool failing() const { return !m_cause.isEmpty(); }
    const QString &cause() const { return m_cause; }
    // Another process has held the lock for kHeldLong or more while records waited.
    bool heldLong() const { return m_heldLong; }
    // What waits stops the intake: the journal cannot be written, or too much waits for it.
    bool blocksIntake() const { return failing() || m_waitingBytes > kIntakeBacklog; }
    qsizetype waitingBytes() const { return m_waitingBytes; }
    qint64 waitingRecords() const { return m_added - m_written; }

    // The sentence the status line shows for the state, and the one that follows a recovery.
    QString sentence() const;
    static QString recoveredSentence();

Q_SIGNALS:
    // failing(), heldLong() or blocksIntake() may have changed, or records were written.
    void changed();

private:
    struct Group
    {
        std::shared_ptr<WorkspaceLog> log;
        std::vector<QByteArray> records;
        qsizetype bytes = 0;
    };

    QCoro::Task<void> writeAll(CancelToken token);
    void setState(QString cause, bool heldLong);

    std::deque<Group> m_waiting;
    qsizetype m_waitingBytes = 0;
    // Records added and written since creation.
    qint64 m_added = 0;
    qint64 m_written = 0;
    QString m_cause;
    bool m_heldLong = false;
    // Since when the lock has been found taken, while records waited.
    QElapsedTimer m_busySince;
    // Records of the first group that the write on its way holds.
    std::size_t m_inFlight = 0;
    Job m_writer;
};
