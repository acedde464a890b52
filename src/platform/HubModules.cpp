#include "platform/HubModules.h"

#include <QDir>
#include <QFileInfo>

QString hubmodules::path(const QString &fileName)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QDir(QFileInfo(program).path()).filePath(QStringLiteral("../lib/tavrilo-hub/") + fileName);
}
