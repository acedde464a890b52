/*
 * Helpers for comparing and locating folders: directoryIdentity reads a path's device and inode
 * through stat, resolved canonicalises as much of a path as exists, and strictlyInside compares
 * two already resolved paths by prefix. Callers therefore resolve first and compare after.
 */
#include "project/ProjectSelection.h"

#include "core/HubError.h"
#include "project/ProjectRoot.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace projectselection
{
std::optional<DirectoryIdentity> directoryIdentity(const QString &path)
{
    struct stat st;
    if (::stat(path.toUtf8().constData(), &st) != 0)
        throw ProjectRoot::systemError(errno);
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;
    return DirectoryIdentity{st.st_dev, st.st_ino};
}

QString resolved(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The longest existing head is resolved; what follows it does not exist and stays as written.
    QString head = absolute;
    QString tail;
    // Example: for /a/b/c where only /a exists, the tail grows to /c, then to /b/c, and /b/c is
    // appended to the canonical path of /a.
    while (!head.isEmpty() && head != u"/") {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        const qsizetype slash = head.lastIndexOf(u'/');
        tail = head.mid(slash) + tail;
        head = head.left(slash);
    }
    return QDir::cleanPath(QStringLiteral("/") + tail);
}

bool strictlyInside(const QString &parent, const QString &child)
{
    const QString prefix = parent == u"/" ? parent : parent + u'/';
    return child != parent && child.startsWith(prefix);
}
} // namespace projectselection
