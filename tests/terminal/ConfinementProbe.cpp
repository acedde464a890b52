// Confines itself as the screen program does, then tries one thing (its argument). Exits 0 when the
// thing was done, 1 when the system refused it with an error, 2 when it could not be confined; the
// seccomp filter may also end it with SIGSYS.

#include "terminal/ScreenConfinement.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
int result(bool done)
{
    return done ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !screenconfinement::confine().confined)
        return 2;
    const char *what = argv[1];
    if (!std::strcmp(what, "write"))
        return result(::write(STDOUT_FILENO, "x", 1) == 1);
    if (!std::strcmp(what, "allocate")) {
        auto *bytes = static_cast<char *>(std::malloc(size_t(64) << 20));
        if (bytes)
            std::memset(bytes, 1, size_t(64) << 20);
        return result(bytes != nullptr);
    }
    if (!std::strcmp(what, "allocate-past-cap"))
        return result(std::malloc(screenconfinement::kMaximumMemory + (size_t(64) << 20)) != nullptr);
    if (!std::strcmp(what, "open"))
        return result(::open("/etc/hostname", O_RDONLY) >= 0);
    if (!std::strcmp(what, "create"))
        return result(::open("/tmp/screen-confinement-probe", O_WRONLY | O_CREAT, 0600) >= 0);
    if (!std::strcmp(what, "socket"))
        return result(::socket(AF_INET, SOCK_STREAM, 0) >= 0);
    if (!std::strcmp(what, "fork"))
        return result(::fork() >= 0);
    if (!std::strcmp(what, "exec")) {
        char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
        ::execv("/bin/true", arguments);
        return 1;
    }
    if (!std::strcmp(what, "executable-memory"))
        return result(::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED);
    if (!std::strcmp(what, "signal-parent"))
        return result(::syscall(SYS_tgkill, ::getppid(), ::getppid(), 0) == 0);
    if (!std::strcmp(what, "kill-parent"))
        return result(::kill(::getppid(), 0) == 0);
    if (!std::strcmp(what, "abort"))
        std::abort();
    return 2;
}
