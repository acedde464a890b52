#include "core/FreedMemory.h"

// Any header of the C library says which one it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace freedmemory
{
namespace
{
// A block this large is worth its own mapping: its page faults cost little beside the work on its
// contents, and a heap's free end this large is worth a system call to give back.
constexpr int kLargeBlockBytes = 1 << 20;
} // namespace

void returnLargeBlocks()
{
#if defined(__GLIBC__)
    // Either setting alone turns the C library's moving thresholds off; both are set so that neither
    // keeps its starting value by accident.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
#endif
}

void giveBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace freedmemory
