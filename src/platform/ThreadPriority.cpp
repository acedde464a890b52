#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

void threadpriority::yieldToTheWindow()
{
    // On Linux a thread's nice value is its own: PRIO_PROCESS with a thread's id names that thread.
    // Ten below the process's own, whatever the user started the hub with. Where it cannot be
    // lowered the thread stays as it was.
    const auto self = id_t(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0)
        return;
    [[maybe_unused]] const int lowered = ::setpriority(PRIO_PROCESS, self, std::min(current + 10, 19));
}
