#pragma once

#include "core/JournalFolder.h"
#include "core/ScopedFd.h"

#include <QString>

// Which runtime sessions a process of the journal's application owns now. A process that runs a
// session's turn holds a shared lock on that session's mark ("live/<session>.lock" in the journal
// folder) for as long as it owns the session; the system lets go of the lock when the process ends,
// however it ends. The journal only records what was sent: a process that stopped its turn, or ended,
// leaves the turn's last "working" frame as the journal's last word on it. A reader of the journal
// tells from the mark whether that turn is really running in a process of its own, or was left
// behind. The marks' files are the journal's own: owner-only, opened without following links.
class LiveSessionMark
{
public:
    LiveSessionMark() = default;
    LiveSessionMark(LiveSessionMark &&) noexcept = default;
    LiveSessionMark &operator=(LiveSessionMark &&) noexcept = default;

    // Takes `sessionID`'s mark in `folder` and holds it until this value goes (several processes
    // may hold one mark). Waits only while a reader looks at the mark, which takes microseconds.
    // Throws HubError "Cannot open event lock." or "Unsafe event lock." when its file cannot be
    // opened safely, or "Cannot lock event log." when it cannot be locked.
    static LiveSessionMark hold(const JournalFolder &folder, const QString &sessionID);
    // Whether some process holds `sessionID`'s mark in `folder` now (this one too, by another
    // value). Never waits; false when the mark cannot be read at all.
    static bool heldAnywhere(const JournalFolder &folder, const QString &sessionID);

    bool holding() const { return m_fd.valid(); }

private:
    explicit LiveSessionMark(ScopedFd fd) : m_fd(std::move(fd)) {}

    ScopedFd m_fd;
};
