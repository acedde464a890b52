#pragma once

#include "core/JournalFolder.h"
#include "core/ScopedFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Which runtime sessions a process of the journal's application owns now. A process that runs a
// session's turn holds a shared lock on that session's mark ("live/<session>.lock" in the journal
// folder) for as long as it owns the session; the system lets go of the lock when the process ends,
// however it ends. The journal only records what was sent: a process that stopped its turn, or ended,
// leaves the turn's last "working" frame as the journal's last word on it. A reader of the journal
// tells from the mark whether that turn is really running in a process of its own, or was left
// behind. The marks' files are the journal's own: owner-only, opened without following links.
//
// Nothing here ever waits for a lock: another process of the same user may hold a mark exclusively
// for as long as it likes (a stopped process, a tool that locks the folder's files), and the window's
// thread asks. A mark's file goes with its last owner: whoever lets go tries the exclusive lock, and
// only with it, while the path still names the file it locked, removes the file. A taker that
// opened the file before that removal finds, once it holds its lock, that the path names another
// file or none, and takes the mark again from the path.
class LiveSessionMark
{
public:
    LiveSessionMark() = default;
    ~LiveSessionMark();
    LiveSessionMark(LiveSessionMark &&other) noexcept = default;
    LiveSessionMark &operator=(LiveSessionMark &&other) noexcept;
    LiveSessionMark(const LiveSessionMark &) = delete;
    LiveSessionMark &operator=(const LiveSessionMark &) = delete;

    // One attempt, without waiting, at `sessionID`'s mark in `folder`: held until this value goes
    // (several processes may hold one mark), or nothing while another process holds it exclusively.
    // Throws HubError "Cannot open event lock." or "Unsafe event lock." when its file cannot be
    // opened safely, or "Cannot lock event log." when it cannot be locked at all.
    static std::optional<LiveSessionMark> tryHold(const JournalFolder &folder, const QString &sessionID);
    // Whether some process holds `sessionID`'s mark in `folder` now (this one too, by another
    // value). Never waits and never creates the mark: a mark that is not there is not held; false
    // when the mark cannot be read at all. A mark nobody holds, left by an owner that ended without
    // letting go, is removed on the way.
    static bool heldAnywhere(const JournalFolder &folder, const QString &sessionID);

    bool holding() const { return m_fd.valid(); }

private:
    LiveSessionMark(ScopedFd fd, QByteArray path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    // Lets go of the mark, removing its file when this was its last owner.
    void release();

    ScopedFd m_fd;
    QByteArray m_path;
};
