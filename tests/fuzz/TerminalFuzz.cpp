// The shell transcript fed terminal output made from a grammar (TerminalGrammar.h), case after case,
// for a time or a number of cases. A crash or a sanitizer's report ends the program with the case
// named; a case that takes longer than a second of the main thread's processor time (a busy
// machine's waits do not count; `--limit` sets another for the slower sanitizer builds) is named by a
// watchdog thread, which ends the program when it is still running ten times as long later (a hang);
// a transcript that breaks its bounds or does not show the output written after the case is a
// finding.
//
// Modes:
//   (none)          each case drawn in this process (LocalScreen), as fast as it goes;
//   --process       each case drawn by the screen program (ScreenProcess), as the hub draws it, with
//                   the hub's side waiting after each step until the screen has drawn it: the hub must
//                   never crash or hang, and a screen started again (it failed) is a finding;
//   --differential  output libvterm alone takes safely (terminalgrammar::makeSafe), whose screen must
//                   equal libvterm alone's after every message, cut at 333, 7 and 1 bytes.
//
// Built in every build that builds tests; run it in the optimised and the sanitizer builds:
//
//   build/dev/bin/terminal_fuzz --seconds 600             (a random seed, printed; hangs judged here)
//   build/dev/bin/terminal_fuzz --process --seconds 600
//   build/dev/bin/terminal_fuzz --differential --seconds 600
//   ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 build/asan/bin/terminal_fuzz --process --seconds 600 --limit 20
//                        (the tests' options: the leak checker cannot stop a confined process's threads)
//   build/asan/bin/terminal_fuzz --seed 7 --cases 100000 --limit 20
//   build/asan/bin/terminal_fuzz_vterm --seconds 600 --limit 30   (tests/fuzz/CMakeLists.txt)
//   build/asan/bin/terminal_fuzz --replay 7:1234 [--describe] [--save case.txt]
//   build/asan/bin/terminal_fuzz --load case.txt          (a case saved, perhaps made smaller)
//
// Each case is made from its seed and index alone, so `--replay` makes the one named again.
#include "TerminalGrammar.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TERMINAL_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERMINAL_FUZZ_SANITIZED 1
#endif
#endif
#ifdef TERMINAL_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// A case slower than this is named; one still running ten times as long after is a hang. A second
// in the optimised build; the sanitizer builds run five to fifty times slower (`--limit`).
std::atomic<double> g_limitSeconds{1.0};

std::uint64_t g_seed = 0;
std::atomic<std::uint64_t> g_case{0};
// The main thread's processor clock, and its reading when the case under way started (ns).
clockid_t g_mainClock;
std::atomic<std::int64_t> g_caseStart{0};
std::atomic<bool> g_running{false};
std::atomic<int> g_slow{0};
// The case under way as text, ready for a signal handler.
char g_caseName[64] = "none";

void nameCase(std::uint64_t index)
{
    std::snprintf(g_caseName, sizeof g_caseName, "%llu:%llu\n", static_cast<unsigned long long>(g_seed),
                  static_cast<unsigned long long>(index));
}

#ifndef TERMINAL_FUZZ_SANITIZED
void onFatalSignal(int signal)
{
    static const char prefix[] = "terminal_fuzz: the program ended in case ";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    written = ::write(STDERR_FILENO, g_caseName, std::strlen(g_caseName));
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

std::int64_t mainThreadNanoseconds()
{
    timespec now{};
    clock_gettime(g_mainClock, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Names each case that runs longer than the limit; ends the program when one is still running ten
// limits after (a crash's report, a sanitizer symbolising its stack, ends it first).
void watch()
{
    std::uint64_t named = ~std::uint64_t(0);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t index = g_case.load();
        if (!g_running.load() || index == named)
            continue;
        if (double(mainThreadNanoseconds() - g_caseStart.load()) <= g_limitSeconds.load() * 1e9)
            continue;
        named = index;
        std::fprintf(stderr, "terminal_fuzz: case %llu:%llu runs longer than %g s\n",
                     static_cast<unsigned long long>(g_seed), static_cast<unsigned long long>(index),
                     g_limitSeconds.load());
        g_slow.fetch_add(1);
        const int waits = int(g_limitSeconds.load() * 200); // ten times the limit, in 50 ms
        for (int i = 0; i < waits && g_running.load() && g_case.load() == index; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_running.load() && g_case.load() == index) {
            std::fprintf(stderr, "terminal_fuzz: a hang: case %s", g_caseName);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
}

bool parseCase(const char *text, std::uint64_t &seed, std::uint64_t &index)
{
    char *end = nullptr;
    seed = std::strtoull(text, &end, 10);
    if (!end || *end != ':')
        return false;
    index = std::strtoull(end + 1, &end, 10);
    return end && *end == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: terminal_fuzz [--process | --differential] [--seed N] [--cases N] [--seconds N]\n"
                         "                     [--limit SECONDS]\n"
                         "       terminal_fuzz [--process | --differential] --replay SEED:INDEX [--describe] [--save FILE]\n"
                         "       terminal_fuzz [--process | --differential] --load FILE\n");
    return 2;
}

enum class Mode { here, process, differential };
} // namespace

int main(int argc, char **argv)
{
    g_seed = QRandomGenerator::system()->generate64() % 1000000000ULL;
    std::uint64_t cases = 0;
    double seconds = 0;
    bool replay = false;
    bool describe = false;
    std::uint64_t replayIndex = 0;
    const char *savePath = nullptr;
    const char *loadPath = nullptr;
    Mode mode = Mode::here;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seed" && hasValue)
            g_seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--cases" && hasValue)
            cases = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--seconds" && hasValue)
            seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--replay" && hasValue && parseCase(argv[++i], g_seed, replayIndex))
            replay = true;
        else if (arg == "--limit" && hasValue)
            g_limitSeconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--describe")
            describe = true;
        else if (arg == "--save" && hasValue)
            savePath = argv[++i];
        else if (arg == "--load" && hasValue)
            loadPath = argv[++i];
        else if (arg == "--process")
            mode = Mode::process;
        else if (arg == "--differential")
            mode = Mode::differential;
        else
            return usage();
    }
    // The screen program answers through the event loop; the processor time watched is still the
    // hub's side's (its waits do not count), and the screen program's own bound is its watch's.
    std::optional<QCoreApplication> application;
    if (mode == Mode::process)
        application.emplace(argc, argv);
    std::optional<terminalgrammar::Case> loaded;
    if (loadPath) {
        QFile file(QString::fromLocal8Bit(loadPath));
        if (!file.open(QIODevice::ReadOnly) || !(loaded = terminalgrammar::load(file.readAll()))) {
            std::fprintf(stderr, "terminal_fuzz: %s is not a case\n", loadPath);
            return 2;
        }
        replay = true;
    }
    if (!replay && cases == 0 && seconds <= 0)
        seconds = 60;

#ifdef TERMINAL_FUZZ_SANITIZED
    // The sanitizer reports a crash itself (with the stack), then calls this.
    __sanitizer_set_death_callback(
        [] { std::fprintf(stderr, "terminal_fuzz: the sanitizer ended the program in case %s", g_caseName); });
#else
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);
#endif
    pthread_getcpuclockid(pthread_self(), &g_mainClock);
    g_caseStart = mainThreadNanoseconds();
    std::thread(watch).detach();

    const terminalgrammar::Limits limits;
    // The screen program is given a minute of the wall clock per step, far past its own bound on a
    // request (ScreenProcess::kRequestTime of its processor time): a step still undrawn then is the
    // hub waiting for ever.
    const terminalgrammar::Drawing drawing = mode == Mode::process
                                                 ? terminalgrammar::drawnByTheScreenProgram(std::chrono::minutes(1))
                                                 : terminalgrammar::drawnHere();
    constexpr int kMostSafeSequences = 150;
    const auto started = Clock::now();
    auto lastReport = started;
    std::uint64_t sequences = 0;
    qint64 bytes = 0;
    std::uint64_t index = replay ? replayIndex : 0;
    std::printf("terminal_fuzz: seed %llu\n", static_cast<unsigned long long>(g_seed));
    std::fflush(stdout);
    for (;; ++index) {
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - started).count();
        if (!replay && ((cases > 0 && index >= cases) || (seconds > 0 && elapsed >= seconds)))
            break;
        if (now - lastReport > std::chrono::seconds(30)) {
            std::printf("terminal_fuzz: %llu cases, %llu sequences, %.1f MB in %.0f s\n",
                        static_cast<unsigned long long>(index), static_cast<unsigned long long>(sequences),
                        double(bytes) / 1e6, elapsed);
            std::fflush(stdout);
            lastReport = now;
        }
        const terminalgrammar::Case c = loaded                        ? *loaded
                                        : mode == Mode::differential ? terminalgrammar::makeSafe(g_seed, index, kMostSafeSequences)
                                                                     : terminalgrammar::make(g_seed, index, limits);
        if (savePath) {
            QFile file(QString::fromLocal8Bit(savePath));
            if (!file.open(QIODevice::WriteOnly) || file.write(terminalgrammar::save(c)) < 0)
                return 2;
        }
        if (describe) {
            const QByteArray text = terminalgrammar::describe(c);
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        }
        nameCase(index);
        g_case = index;
        g_caseStart = mainThreadNanoseconds();
        g_running = true;
        const QString wrong =
            mode == Mode::differential ? terminalgrammar::compareWithLibvterm(c) : terminalgrammar::run(c, drawing);
        g_running = false;
        sequences += std::uint64_t(c.sequences);
        bytes += c.bytes;
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "terminal_fuzz: case %s%s\n", g_caseName, qPrintable(wrong));
            return 1;
        }
        if (replay)
            break;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("terminal_fuzz: seed %llu: %llu cases, %llu sequences, %.1f MB in %.0f s, %d over the limit\n",
                static_cast<unsigned long long>(g_seed),
                static_cast<unsigned long long>(index - (replay ? replayIndex - 1 : 0)),
                static_cast<unsigned long long>(sequences), double(bytes) / 1e6, elapsed, g_slow.load());
    return g_slow.load() > 0 ? 1 : 0;
}
