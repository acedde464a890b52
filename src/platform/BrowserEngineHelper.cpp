#include "platform/BrowserEngineHelper.h"

#include "core/ShownText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace
{
const QString kHelper = QStringLiteral("QtWebEngineProcess");

// Where the engine looks, in its order: the one place the environment names, else beside Qt's
// programs, then beside the application.
QStringList candidates()
{
    const QString named = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!named.isEmpty())
        return {named};
    QStringList places{QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + kHelper};
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath() + u'/' + kHelper;
    return places;
}
} // namespace

std::optional<QString> browserhelper::unavailable()
{
    const QStringList places = candidates();
    // The engine takes the first that exists, runnable or not.
    const auto found = std::find_if(places.begin(), places.end(), [](const QString &place) { return QFileInfo::exists(place); });
    if (found != places.end() && QFileInfo(*found).isFile() && ::access(QFile::encodeName(*found).constData(), X_OK) == 0)
        return std::nullopt;
    return QStringLiteral("The browser engine cannot start: its helper program ") +
           showntext::name(found != places.end() ? *found : places.constFirst()) +
           QStringLiteral(" is missing or cannot be run.");
}
