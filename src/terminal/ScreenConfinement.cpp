#include "terminal/ScreenConfinement.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SCREEN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCREEN_SANITIZED 1
#endif
#endif

namespace screenconfinement
{
namespace
{
#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArchitecture = 0; // no filter written for it: the screen refuses to run
#endif

#ifdef SCREEN_SANITIZED
// A sanitizer's report reads the process's maps and writes where it can before it ends the program.
constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;
#else
constexpr std::uint32_t kRefused = SECCOMP_RET_KILL_PROCESS;
#endif

// The ruleset's attributes as the newest kernels take them; older ones are given the start of it.
struct RulesetAttributes
{
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

bool restrictWithLandlock()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    RulesetAttributes attributes;
    // Every file system access up to the last the kernel knows: the first thirteen (execute to make
    // a link), then refer (2), truncate (3) and device ioctl (5).
    attributes.handledAccessFs = (1ULL << 13) - 1;
    if (abi >= 2)
        attributes.handledAccessFs |= 1ULL << 13;
    if (abi >= 3)
        attributes.handledAccessFs |= 1ULL << 14;
    if (abi >= 5)
        attributes.handledAccessFs |= 1ULL << 15;
    std::size_t size = sizeof attributes.handledAccessFs;
    if (abi >= 4) {
        attributes.handledAccessNet = (1ULL << 0) | (1ULL << 1); // bind and connect TCP
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= 6) {
        attributes.scoped = (1ULL << 0) | (1ULL << 1); // abstract UNIX sockets, signals
        size = sizeof attributes;
    }
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return false;
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return restricted;
}

// A seccomp filter: the architecture checked, then each call let through, some only with the
// arguments given.
class Filter
{
public:
    Filter()
    {
        load(offsetof(seccomp_data, arch));
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, kRefused));
        load(offsetof(seccomp_data, nr));
    }

    // Lets `call` through.
    void allow(long call)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    // Lets `call` through when none of `bits` is set in argument `argument` (its low 32 bits).
    void allowWithout(long call, int argument, std::uint32_t bits)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 4));
        load(argumentOffset(argument));
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, kRefused));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    // Lets `call` through when argument `argument` is `value` (its low 32 bits).
    void allowWith(long call, int argument, std::uint32_t value)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 4));
        load(argumentOffset(argument));
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, kRefused));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }

    bool install()
    {
        // Every block above returns or jumps past itself with the call number still loaded.
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, kRefused));
        sock_fprog program{};
        program.len = static_cast<unsigned short>(m_code.size());
        program.filter = m_code.data();
        return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
    }

private:
    static std::uint32_t argumentOffset(int argument)
    {
        return std::uint32_t(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * std::size_t(argument));
    }
    void load(std::uint32_t offset) { m_code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }

    std::vector<sock_filter> m_code;
};

bool filterCalls()
{
    if (kArchitecture == 0)
        return false;
    Filter filter;
    // The socket to the hub, standard error, and the end of a call interrupted.
    for (const long call : {SYS_read, SYS_write, SYS_recvfrom, SYS_sendto, SYS_writev, SYS_close,
                            SYS_restart_syscall, SYS_rt_sigreturn})
        filter.allow(call);
    // Memory, never executable.
    for (const long call : {SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise})
        filter.allow(call);
    filter.allowWithout(SYS_mmap, 2, PROT_EXEC);
    filter.allowWithout(SYS_mprotect, 2, PROT_EXEC);
    // The clock, where it is not read without a call, and the locks of the C library.
    for (const long call : {SYS_clock_gettime, SYS_gettimeofday, SYS_futex})
        filter.allow(call);
    // Ending: normally, or by abort(), which signals this process only.
    for (const long call : {SYS_exit, SYS_exit_group, SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_getpid, SYS_gettid})
        filter.allow(call);
    filter.allowWith(SYS_tgkill, 0, std::uint32_t(::getpid()));
    return filter.install();
}
} // namespace

Result confine()
{
    Result result;
    const rlimit noCore{0, 0};
    const rlimit noProcess{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_NPROC, &noProcess) != 0) {
        result.error = errno;
        return result;
    }
#ifndef SCREEN_SANITIZED
    // (AddressSanitizer reserves terabytes of address space for its shadow: no cap there.)
    const rlimit memory{kMaximumMemory, kMaximumMemory};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) {
        result.error = errno;
        return result;
    }
#endif
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        result.error = errno;
        return result;
    }
    result.landlock = restrictWithLandlock();
    if (!filterCalls()) {
        result.error = errno;
        return result;
    }
    result.confined = true;
    return result;
}
} // namespace screenconfinement
