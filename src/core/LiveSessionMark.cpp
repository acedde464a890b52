#include "core/LiveSessionMark.h"

#include "core/HubError.h"
#include "core/RegularFile.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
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

// The mark's file, opened read-write and created when missing: a regular file of this user, no
// link followed. Null when it cannot be opened safely; `unsafe` says whether it exists but is not ours.
ScopedFd openMark(const JournalFolder &folder, const QString &sessionID, bool &unsafe)
{
    const QString path = folder.privateFolder(QStringLiteral("live")) + u'/' + markName(sessionID);
    RegularFile file = RegularFile::open(QFile::encodeName(path), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    unsafe = file.status() != RegularFile::Status::OpenFailed &&
             (!file.opened() || file.info().st_uid != ::getuid());
    if (!file.opened() || unsafe)
        return {};
    return ScopedFd(file.release());
}
} // namespace

LiveSessionMark LiveSessionMark::hold(const JournalFolder &folder, const QString &sessionID)
{
    bool unsafe = false;
    ScopedFd fd = openMark(folder, sessionID, unsafe);
    if (!fd.valid())
        throw HubError(unsafe ? QStringLiteral("Unsafe event lock.") : QStringLiteral("Cannot open event lock."));
    // Shared: every owner of the session holds it at once; a reader's exclusive test is over in
    // microseconds.
    while (::flock(fd.get(), LOCK_SH) != 0) {
        if (errno != EINTR)
            throw HubError(QStringLiteral("Cannot lock event log."));
    }
    return LiveSessionMark(std::move(fd));
}

bool LiveSessionMark::heldAnywhere(const JournalFolder &folder, const QString &sessionID)
{
    bool unsafe = false;
    ScopedFd fd;
    try {
        fd = openMark(folder, sessionID, unsafe);
    } catch (const HubError &) {
        return false;
    }
    if (!fd.valid())
        return false;
    // An exclusive lock is refused while any owner holds its shared one.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return false;
}
