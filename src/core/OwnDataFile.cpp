/*
 * Keeps the small files of the user's data folder: open walks from the data home down through the
 * fixed first level and the caller's levels, each level opened relative to the one above without
 * following a link, and hands back the last folder's descriptor with its path. read and write then
 * act only through that descriptor, with names relative to it, so a folder replaced by a link
 * after open is never reached. read checks the file before and after opening it and reads at most
 * one byte past its limit; write fills a temporary file beside the target and renames it over it.
 * Failures become HubError, worded by the caller's sentences or by platformSentence.
 */
#include "core/OwnDataFile.h"

#include "core/HubError.h"
#include "core/ShownText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
HubError platformError(const char *action, const QString &path, int error)
{
    return HubError(owndata::platformSentence(action, path, error));
}

// Creates `path` and its missing parents with mode 0700, as the folder an application's data goes in.
void makePath(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Each parent prefix is made in turn, from past a leading slash, and its failures are ignored:
    // an existing parent gives EEXIST, and a parent that could not be made makes the final mkdir
    // fail. For "/a/b" this tries "/a", then "/a/b".
    for (qsizetype slash = encoded.indexOf('/', 1); slash != -1; slash = encoded.indexOf('/', slash + 1))
        ::mkdir(encoded.left(slash).constData(), 0700);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw platformError("create the folder", path, errno);
}

// One folder level of ours: created 0700 when missing, opened without following a link, and checked
// to be a folder of the user's.
ScopedFd openOwnLevel(int parent, const QByteArray &name, const QString &path, const owndata::Sentences &sentences)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        throw platformError("create the folder", path, errno);
    // O_NOFOLLOW makes the open fail on a link; the fstatat below tells that case apart so it is
    // reported with the linked sentence rather than the system's reason.
    ScopedFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved first, because fstatat may overwrite errno.
        const int error = errno;
        struct stat st
        {
        };
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            throw HubError(sentences.linked);
        throw platformError("open the folder", path, error);
    }
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0)
        throw platformError("read the attributes of", path, errno);
    // The check is made on the opened descriptor, so it describes the very folder the next level
    // will be opened in.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw HubError(sentences.unsafe);
    return fd;
}
} // namespace

QString owndata::platformSentence(const char *action, const QString &path, int error)
{
    return QStringLiteral("Cannot %1 %2: %3.")
        .arg(QLatin1StringView(action), showntext::name(path), QString::fromLocal8Bit(std::strerror(error)));
}

QString owndata::dataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

owndata::Folder owndata::open(const QStringList &levels, const Sentences &sentences)
{
    const QString home = dataHome();
    makePath(home);
    ScopedFd fd(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        throw platformError("open the folder", home, errno);
    QString path = home;
    // Each step opens the next level relative to the descriptor of the level above and replaces fd
    // with it, so the path string is only used for sentences.
    for (const QString &level : QStringList{QStringLiteral("Tavrilo")} + levels) {
        path += u'/' + level;
        fd = openOwnLevel(fd.get(), QFile::encodeName(level), path, sentences);
    }
    // Only the last level is forced to 0700; levels created here got 0700 from mkdirat, less any
    // bits the umask took off.
    if (::fchmod(fd.get(), 0700) != 0)
        throw platformError("set the permissions of", path, errno);
    return {std::move(fd), path};
}

std::optional<QByteArray> owndata::read(const Folder &folder, const QByteArray &name, qsizetype limit,
                                        const Sentences &sentences, const QString &tooLarge)
{
    const QString path = folder.path + u'/' + QFile::decodeName(name);
    struct stat st
    {
    };
    // A dangling link counts as no file: it is replaced, not followed, by the next write.
    if (::fstatat(folder.fd.get(), name.constData(), &st, 0) != 0)
        return std::nullopt;
    // Looked at again without following a link: a link to a regular file passed the first fstatat,
    // but is refused here.
    if (::fstatat(folder.fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > limit || st.st_uid != ::getuid())
        throw HubError(sentences.unsafe);
    // Non-blocking: whatever was swapped in since the check must not hang the open.
    const ScopedFd fd(::openat(folder.fd.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        throw HubError(sentences.unopenable);
    // Checked once more on the descriptor, since the name may have been replaced between the
    // fstatat and the open.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        throw HubError(sentences.unsafe);

    // One byte beyond the limit: a file that grew since the check fills it and is refused as too
    // large rather than cut short. With limit 4096, a file now 5000 bytes long stops at 4097
    // filled and throws tooLarge.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw platformError("read", path, errno);
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > limit)
        throw HubError(tooLarge);
    bytes.truncate(filled);
    return bytes;
}

void owndata::write(const Folder &folder, const QByteArray &name, const QByteArray &bytes)
{
    const QString path = folder.path + u'/' + QFile::decodeName(name);
    // A hidden name with a random 64-bit hexadecimal suffix; O_EXCL below refuses any file already
    // there rather than writing into it.
    const QByteArray temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    ScopedFd fd(
        ::openat(folder.fd.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        throw platformError("write", path, errno);
    // Removes the temporary file, so a failed write leaves the old file as it was.
    const auto fail = [&](int error) {
        ::unlinkat(folder.fd.get(), temporary.constData(), 0);
        return platformError("write", path, error);
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail(errno);
        written += n;
    }
    // The mode is set on the descriptor: the process's umask may have taken bits off it.
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0)
        throw fail(errno);
    fd.reset();
    // Rename within one folder replaces the target in one step, so a reader sees the old file or
    // the complete new one.
    if (::renameat(folder.fd.get(), temporary.constData(), folder.fd.get(), name.constData()) != 0)
        throw fail(errno);
}
