// The vision command's module: the vision library and its engines (text recognition, image
// processing, language detection), whose libraries the program loads only for this command.
#include "vision/NativeVisionCore.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int tavriloVisionMain(int argc, const char *const *argv)
{
    return NativeVisionCore::runCLI(argc, argv);
}
