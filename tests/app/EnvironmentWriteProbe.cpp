// Preloaded into a program (LD_PRELOAD) to see whether it writes its environment once a second
// thread may be reading it: glibc's setenv can move the array of variables under a thread reading
// it with getenv, which then crashes. It stands between the program and the C library's
// pthread_create, setenv, unsetenv, putenv and clearenv, and appends one line per event to the file
// ENVIRONMENT_WRITE_PROBE_LOG names:
//   thread <pid>                    the first thread the process created, then where it was made
//   early <call> <name> <pid> <how> a write before any thread existed (as it should be)
//   late <call> <name> <pid> <how>  a write after the first thread was created, then where it was made
// where <how> is "replaces" for a write that only replaces the value of a variable already set (a
// pointer changed in place, which a reader may see before or after but never torn), and "moves" for
// one that adds or removes a variable (the array may move or its entries shift under a reader).
// The probe takes itself out of LD_PRELOAD at once: it watches the program, not what the program
// starts (a child's own writes are its business, and a forked child before its exec has one thread).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

extern char **environ;

namespace
{
// The process in which a thread was created; a forked child has another id and one thread.
std::atomic<pid_t> g_threadsIn{0};

// Appends `size` bytes to the log in one write: opened for every record, since the program may
// close descriptors it did not open.
void append(const char *bytes, size_t size)
{
    const char *path = std::getenv("ENVIRONMENT_WRITE_PROBE_LOG");
    if (!path)
        return;
    const int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, bytes, size);
    ::close(descriptor);
}

// One line, then the calling stack (its frames' symbols, one a line, indented) where asked.
void record(const char *line, bool withStack)
{
    char text[512];
    int length = std::snprintf(text, sizeof text, "%s\n", line);
    if (length > int(sizeof text) - 1)
        length = int(sizeof text) - 1;
    if (!withStack) {
        append(text, size_t(length));
        return;
    }
    void *frames[48];
    const int depth = ::backtrace(frames, 48);
    char **symbols = ::backtrace_symbols(frames, depth);
    // One write for the whole record, so that records of two threads do not interleave.
    char block[8192];
    size_t used = 0;
    auto add = [&](const char *piece, size_t size) {
        size = std::min(size, sizeof block - used);
        std::memcpy(block + used, piece, size);
        used += size;
    };
    add(text, size_t(length));
    for (int i = 1; symbols && i < depth; ++i) {
        add("    ", 4);
        add(symbols[i], std::strlen(symbols[i]));
        add("\n", 1);
    }
    std::free(symbols);
    append(block, used);
}

// Whether the variable `name` (up to its length) is set: a write that only replaces the value of a
// set variable changes a pointer in place, where adding or removing one moves the others.
bool isSet(const char *name, size_t length)
{
    for (char **entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return true;
    return false;
}

void noteWrite(const char *call, const char *name, bool replaces)
{
    const pid_t self = ::getpid();
    const bool late = g_threadsIn.load() == self;
    // A putenv's argument holds the value too, which stays out of the record.
    const char *shown = name ? name : "(none)";
    const int nameLength = int(std::min<size_t>(std::strcspn(shown, "="), 300));
    char line[400];
    std::snprintf(line, sizeof line, "%s %s %.*s %d %s", late ? "late" : "early", call, nameLength, shown, int(self),
                  replaces ? "replaces" : "moves");
    record(line, late);
}

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

[[gnu::constructor]] void preloaded()
{
    ::unsetenv("LD_PRELOAD");
}
} // namespace

extern "C" {
int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *), void *argument)
{
    static const auto real =
        next<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    const pid_t self = ::getpid();
    if (g_threadsIn.exchange(self) != self) {
        char line[64];
        std::snprintf(line, sizeof line, "thread %d", int(self));
        record(line, true);
    }
    return real(thread, attributes, routine, argument);
}

int setenv(const char *name, const char *value, int overwrite)
{
    static const auto real = next<int (*)(const char *, const char *, int)>("setenv");
    const bool set = name && isSet(name, std::strlen(name));
    noteWrite("setenv", name, set);
    return real(name, value, overwrite);
}

int unsetenv(const char *name)
{
    static const auto real = next<int (*)(const char *)>("unsetenv");
    noteWrite("unsetenv", name, false);
    return real(name);
}

int putenv(char *assignment)
{
    static const auto real = next<int (*)(char *)>("putenv");
    noteWrite("putenv", assignment, isSet(assignment, std::strcspn(assignment, "=")));
    return real(assignment);
}

int clearenv()
{
    static const auto real = next<int (*)()>("clearenv");
    noteWrite("clearenv", nullptr, false);
    return real();
}
}
