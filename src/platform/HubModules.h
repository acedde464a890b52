#pragma once

#include <QFunctionPointer>
#include <QString>

// Parts of the program kept in modules of their own and loaded only when used, because their
// libraries are large and a normal start needs none of them: the browser engine's and the vision
// command's. They lie in lib/tavrilo-hub/ beside the program's bin/ folder, where the build puts
// them too.
namespace hubmodules
{
// The path of the module named `fileName` for this program. Read from /proc, so that it holds
// before an application object exists.
QString path(const QString &fileName);

// Loads the module named `fileName` (it stays loaded) and gives its entry `symbol`, or null with the
// loader's reason in `error`.
QFunctionPointer entry(const QString &fileName, const char *symbol, QString &error);
} // namespace hubmodules
