/*
 * Finds the optional modules from the running executable's real location and loads one of them to
 * resolve a single entry symbol.
 */
#include "platform/HubModules.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QString hubmodules::path(const QString &fileName)
{
    // A binary at prefix/bin/hub gives prefix/bin/../lib/tavrilo-hub/ plus fileName.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QDir(QFileInfo(program).path()).filePath(QStringLiteral("../lib/tavrilo-hub/") + fileName);
}

QFunctionPointer hubmodules::entry(const QString &fileName, const char *symbol, QString &error)
{
    // A QLibrary that goes does not unload what it loaded.
    QLibrary library(path(fileName));
    const QFunctionPointer found = library.load() ? library.resolve(symbol) : nullptr;
    // A failed load and a missing symbol both leave found null, and errorString reports whichever
    // happened.
    if (!found)
        error = library.errorString();
    return found;
}
