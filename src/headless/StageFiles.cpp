/*
 * Carries out the file steps of staging output on a POSIX system, turning each failed system call
 * into a HubError that names the path and gives the system's own reason. One function-local
 * SystemStageFiles instance serves every caller through StageFiles::system. writeAtomically builds
 * on the virtual steps: it writes a new hidden sibling file, renames it over the target, runs the
 * caller's callback, then flushes the folder so that the rename itself reaches the disk.
 */
#include "headless/StageFiles.h"

#include "core/HubError.h"
#include "core/RegularFile.h"
#include "core/ScopedFd.h"
#include "core/ShownText.h"
#include "headless/WriteLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// strerror supplies the system's text for `error`, and the path goes through showntext::name
// before it is shown.
HubError failure(const char *what, const QString &path, int error)
{
    return HubError(QStringLiteral("Cannot %1 %2: %3.")
                        .arg(QLatin1StringView(what), showntext::name(path), QString::fromLocal8Bit(std::strerror(error))));
}

class SystemStageFiles final : public StageFiles
{
public:
    void makeFolders(const QString &path) override
    {
        // QDir::mkpath says no more than true or false; the system's reason comes from mkdir.
        QString partial;
        // Creates each prefix of the cleaned path in turn. An absolute path splits with an empty
        // first part, which starts `partial` at "/": for "/a/b" the parts "", "a", "b" give "/",
        // "/a/", "/a/b/".
        for (const QString &part : QDir::cleanPath(path).split(QLatin1Char('/'))) {
            partial += part.isEmpty() && partial.isEmpty() ? QStringLiteral("/") : part + QLatin1Char('/');
            if (part.isEmpty())
                continue;
            const QByteArray name = QFile::encodeName(partial);
            // EEXIST is let through so that folders already on the way pass; whether the last
            // entry really is a folder is checked after the loop.
            if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
                throw failure("create the folder", partial, errno);
        }
        struct stat st
        {
        };
        // stat follows links, so a link to a folder is accepted as the folder.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            throw failure("create the folder", path, errno);
        // A file already at the path passes the loop through EEXIST and is reported here as
        // ENOTDIR.
        if (!S_ISDIR(st.st_mode))
            throw failure("create the folder", path, ENOTDIR);
    }

    void makeFolder(const QString &path, bool ownerOnly) override
    {
        const QByteArray name = QFile::encodeName(path);
        // Unlike makeFolders, an existing entry at the path is a failure here.
        if (::mkdir(name.constData(), ownerOnly ? 0700 : 0777) != 0)
            throw failure("create the folder", path, errno);
        // 0700 even under a umask that would take the owner's own rights away.
        if (ownerOnly && ::chmod(name.constData(), 0700) != 0)
            throw failure("set the permissions of", path, errno);
    }

    bool exists(const QString &path) override
    {
        struct stat st
        {
        };
        // lstat does not follow a link, so a dangling link still counts as existing.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    QByteArray read(const QString &path) override
    {
        // O_NOFOLLOW makes opening a symbolic link fail instead of reading its target; a file that
        // is not regular is reported as EINVAL.
        RegularFile file = RegularFile::open(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW);
        if (file.status() == RegularFile::Status::NotRegular)
            throw failure("read", path, EINVAL);
        if (!file.opened())
            throw failure("read", path, file.error());
        const std::optional<QByteArray> bytes = file.read(std::numeric_limits<qint64>::max());
        if (!bytes)
            throw failure("read", path, file.error());
        return *bytes;
    }

    void writeNew(const QString &path, const QByteArray &bytes) override
    {
        // O_EXCL makes the call fail when anything, a link included, already exists at the path;
        // 0666 is still narrowed by the umask.
        ScopedFd fd(
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid())
            throw failure("write", path, errno);
        if (!writeAll(fd.get(), bytes))
            throw failure("write", path, errno);
        // fsync comes before close so that the bytes are on disk before a rename can put the file
        // in place.
        if (::fsync(fd.get()) != 0)
            throw failure("write", path, errno);
        // The descriptor is released to close it here, so the close error can be reported.
        if (::close(fd.release()) != 0)
            throw failure("write", path, errno);
    }

    void rename(const QString &from, const QString &to) override
    {
        // The error names the target, since replacing it is what failed.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            throw failure("replace", to, errno);
    }

    void syncFolder(const QString &path) override
    {
        ScopedFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Flushing the folder makes its entry changes, such as a rename into it, durable.
        if (!fd.valid() || ::fsync(fd.get()) != 0)
            throw failure("flush the folder", path, errno);
    }

    void remove(const QString &path) override
    {
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            throw failure("remove", path, errno);
    }

    // Best effort: every callback returns 0, so the walk goes on past entries it cannot remove and
    // reports nothing; at most 16 descriptors are held open while walking.
    void removeTree(const QString &path) noexcept override
    {
        // Depth first, physical: a link inside is removed itself, never what it points to.
        ::nftw(
            QFile::encodeName(path).constData(),
            [](const char *entry, const struct stat *, int type, struct FTW *) {
                // FTW_DEPTH reports a folder as FTW_DP only after its contents, so rmdir meets it
                // empty.
                if (type == FTW_DP)
                    ::rmdir(entry);
                else
                    ::unlink(entry);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
};
} // namespace

StageFiles &StageFiles::system()
{
    // Created on the first call and shared by every caller after that.
    static SystemStageFiles files;
    return files;
}

void StageFiles::writeAtomically(const QString &target, const QByteArray &bytes, const std::function<void()> &replaced)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // The temporary lies in the target's own folder so that the rename stays on one file system.
    // The leading dot hides it and the UUID keeps concurrent writers apart: "/out/a.json" becomes
    // "/out/.a.json.<uuid>.tmp".
    const QString temporary = folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    try {
        writeNew(temporary, bytes);
        rename(temporary, target);
    } catch (const HubError &) {
        // On a failure the temporary is removed if it exists. An error from that removal is
        // swallowed so that the first error is the one rethrown.
        if (exists(temporary)) {
            try {
                remove(temporary);
            } catch (const HubError &) {
            }
        }
        throw;
    }
    // The callback runs after the rename and before the folder flush; if it throws, syncFolder is
    // skipped.
    if (replaced)
        replaced();
    syncFolder(folder);
}
