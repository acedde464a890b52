#include "core/FreedMemory.h"

// Any header of the C library says which one it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace freedmemory
{
void giveBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace freedmemory
