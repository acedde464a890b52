/*
 * Turns the text typed in the chooser's location field into what Return does. A path starting with
 * "~" is read from `home`, and any other relative path from the folder `shown`; the result is
 * cleaned. The disk then says whether it names a folder, a file, something else or nothing, and
 * that sets `url` with `shows` or `chooses`, or a `problem` sentence instead.
 */
#include "ui/window/ChooserLocation.h"

#include "core/ShownText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("ChooserLocation", text);
}

// The same folder, by what the disk says it is where it can (a link, "..", a trailing slash).
bool sameFolder(const QString &a, const QString &b)
{
    // canonicalFilePath() is empty for a path that does not exist, so two such paths are compared
    // by their cleaned text; one existing and one missing path never match.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    return !canonicalA.isEmpty() ? canonicalA == canonicalB : QDir::cleanPath(a) == QDir::cleanPath(b);
}
} // namespace

ChooserLocation ChooserLocation::of(const QString &typed, const QString &shown, bool foldersOnly, const QString &home)
{
    ChooserLocation location;
    if (typed.isEmpty())
        return location;
    QString path = typed;
    // Only "~" and "~/…" are expanded: typed "~/Docs" with home "/home/u" becomes "/home/u/Docs",
    // while "~u/x" is read as relative to `shown`.
    if (path == u'~' || path.startsWith(QLatin1StringView("~/")))
        path = home + path.sliced(1);
    else if (!QDir::isAbsolutePath(path))
        path = shown + u'/' + path;
    location.path = QDir::cleanPath(path);
    const QFileInfo info(location.path);
    const QString name = showntext::fileName(location.path);
    if (info.isDir()) {
        location.url = QUrl::fromLocalFile(location.path);
        // Typed "." in shown "/a" cleans to "/a", the same folder, so it is chosen when folders
        // are chosen; any other folder, or any folder when files are chosen, is shown instead.
        location.chooses = foldersOnly && sameFolder(location.path, shown);
        location.shows = !location.chooses;
    } else if (info.isFile()) {
        if (foldersOnly) {
            location.problem = tr("“%1” is a file, not a folder.").arg(name);
        } else {
            location.url = QUrl::fromLocalFile(location.path);
            location.chooses = true;
        }
    } else if (info.exists()) {
        location.problem = tr("“%1” is neither a folder nor a file.").arg(name);
    } else {
        location.problem = foldersOnly ? tr("There is no folder “%1”.").arg(name)
                                       : tr("There is no file or folder “%1”.").arg(name);
    }
    return location;
}
