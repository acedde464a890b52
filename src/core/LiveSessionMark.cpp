#include "core/LiveSessionMark.h"

#include "core/HubError.h"
#include "core/RegularFile.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How often one attempt takes the mark again when the file it locked was removed under it before
// it held the lock; past that it counts as taken by another process, and the caller asks again.
constexpr int kRemovedRounds = 8;

// The mark's file name: the session id when it is a plain name (a project session id is "prj-"
// and hexadecimal digits), else its SHA-256, so that no id can name a file elsewhere.
QString markName(const QString &sessionID)
{
    const bool plain = !sessionID.isEmpty() && sessionID.size() <= 128 &&
                       std::all_of(sessionID.cbegin(), sessionID.cend(), [](QChar c) {
                           return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                                  c == u'-' || c == u'_';
                       });
    if (plain)
        return sessionID + QStringLiteral(".lock");
    return QString::fromLatin1(QCryptographicHash::hash(sessionID.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".lock");
}

// The mark's path; the "live" folder is set up on the way (throws as JournalFolder does).
QByteArray markPath(const JournalFolder &folder, const QString &sessionID)
{
    return QFile::encodeName(folder.privateFolder(QStringLiteral("live")) + u'/' + markName(sessionID));
}

enum class Opened { File, Missing, Failed, Unsafe };

// The mark's file, a regular file of this user, no link followed; `status` receives what was checked.
Opened openMark(const QByteArray &path, int flags, ScopedFd &out, struct stat &status)
{
    RegularFile file = RegularFile::open(path, flags | O_NOFOLLOW, 0600);
    if (file.status() == RegularFile::Status::OpenFailed)
        return file.error() == ENOENT ? Opened::Missing : Opened::Failed;
    if (!file.opened() || file.info().st_uid != ::getuid())
        return Opened::Unsafe;
    status = file.info();
    out.reset(file.release());
    return Opened::File;
}

// A flock that never waits: 0, or the errno (EWOULDBLOCK while another holder is in the way).
int tryLock(int fd, int operation)
{
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Whether `path` still names the file whose status is `status`.
bool pathNames(const QByteArray &path, const struct stat &status)
{
    struct stat now
    {
    };
    return ::lstat(path.constData(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino;
}

// With the exclusive lock on the file whose status is `status`: nobody else holds the mark, so its
// file goes, unless the path names another file by now. Only the holder of the exclusive lock
// removes a mark, so the path cannot change between the look and the removal.
void removeUnheld(const QByteArray &path, const struct stat &status)
{
    if (pathNames(path, status))
        ::unlink(path.constData());
}
} // namespace

LiveSessionMark::~LiveSessionMark()
{
    release();
}

LiveSessionMark &LiveSessionMark::operator=(LiveSessionMark &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::move(other.m_fd);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void LiveSessionMark::release()
{
    if (!m_fd.valid())
        return;
    struct stat status
    {
    };
    // Refused while another owner holds its shared lock: then the mark stays for that owner. A refused
    // change of lock gives up the shared one, which is let go of here anyway.
    if (::fstat(m_fd.get(), &status) == 0 && tryLock(m_fd.get(), LOCK_EX) == 0)
        removeUnheld(m_path, status);
    m_fd.reset();
}

std::optional<LiveSessionMark> LiveSessionMark::tryHold(const JournalFolder &folder, const QString &sessionID)
{
    const QByteArray path = markPath(folder, sessionID);
    for (int round = 0; round < kRemovedRounds; ++round) {
        ScopedFd fd;
        struct stat status
        {
        };
        switch (openMark(path, O_RDWR | O_CREAT, fd, status)) {
        case Opened::File:
            break;
        case Opened::Unsafe:
            throw HubError(QStringLiteral("Unsafe event lock."));
        case Opened::Missing:
        case Opened::Failed:
            throw HubError(QStringLiteral("Cannot open event lock."));
        }
        // Shared: every owner of the session holds it at once.
        const int error = tryLock(fd.get(), LOCK_SH);
        if (error == EWOULDBLOCK)
            return std::nullopt;
        if (error != 0)
            throw HubError(QStringLiteral("Cannot lock event log."));
        if (pathNames(path, status))
            return LiveSessionMark(std::move(fd), path);
        // The last owner removed this file between its opening here and the lock: the lock is on a
        // file nobody else will ever look at, and the mark is the file the path names now.
    }
    return std::nullopt;
}

bool LiveSessionMark::heldAnywhere(const JournalFolder &folder, const QString &sessionID)
{
    QByteArray path;
    try {
        path = markPath(folder, sessionID);
    } catch (const HubError &) {
        return false;
    }
    ScopedFd fd;
    struct stat status
    {
    };
    if (openMark(path, O_RDONLY, fd, status) != Opened::File)
        return false;
    // An exclusive lock is refused while any owner holds its shared one.
    const int error = tryLock(fd.get(), LOCK_EX);
    if (error != 0)
        return error == EWOULDBLOCK;
    // Nobody holds it: its owner ended without letting go.
    removeUnheld(path, status);
    return false;
}
