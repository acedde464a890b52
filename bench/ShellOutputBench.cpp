// The build shell's output path (per-channel UTF-8 reassembly, the terminal screen, the capped
// history) over terminal output cut into the 333-byte messages a remote shell's channel brings and
// into 64 KiB ones, beside libvterm alone fed the same messages in the same run (a screen of the
// same size, the rows it scrolls off taken and dropped). The kinds: every log recorded from real
// programs (tests/workspace/terminal: multi-line progress redraws, nested bars, a spinner above log
// lines, readline sessions, a pager and an editor on the alternate screen, a package manager, a
// build tool), repeated to about 4 MiB, and two made here: coloured build output and a plain log.
// After the table: MB/s per kind for both, and the longest the window's thread holds for one slice
// of output (NativeDocuments::kOutputSliceBytes) with its rows brought up to date.
#include "BenchMain.h"

#include "workspace/NativeDocuments.h"
#include "workspace/ShellLines.h"
#include "workspace/ShellTranscript.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <vterm.h>

namespace
{
constexpr qsizetype kTotal = 4 * 1024 * 1024;

// Coloured status lines, progress redrawn with CR, tabs, box-drawing and accented characters, the odd
// window title.
QByteArray colouredOutput()
{
    QByteArray out;
    int line = 0;
    while (out.size() < kTotal) {
        ++line;
        switch (line % 6) {
        case 0:
            out += "\x1b[32m[" + QByteArray::number(line) + "/9000]\x1b[0m Compiling src/module_" +
                   QByteArray::number(line) + ".cpp\r\n";
            break;
        case 1:
            out += "  \xE2\x94\x82 r\xC3\xA9sum\xC3\xA9 \xE2\x86\x92 build/obj/" + QByteArray::number(line) +
                   ".o\t(\xE2\x9C\x93 cached)\r\n";
            break;
        case 2:
            out += "\rProgress: " + QByteArray::number(line % 100) + "% \x1b[K";
            break;
        case 3:
            out += "\x1b]0;building target " + QByteArray::number(line) + "\a";
            break;
        default:
            out += "warning: unused variable 'value_" + QByteArray::number(line) +
                   "' [-Wunused-variable] in function that does plenty of work\r\n";
            break;
        }
    }
    return out;
}

QByteArray plainOutput()
{
    QByteArray out;
    for (int line = 0; out.size() < kTotal; ++line)
        out += "[" + QByteArray::number(line) + "/9000] Building CXX object src/module_" + QByteArray::number(line) +
               ".cpp.o in build/objects with the release flags\r\n";
    return out;
}

QByteArray recordedOutput(const char *name)
{
    QFile file(QStringLiteral(HUB_TERMINAL_LOGS "/%1.log").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray log = file.readAll();
    if (log.isEmpty())
        return {};
    QByteArray out;
    while (out.size() < kTotal)
        out += log;
    return out;
}

// A kind of output: a recorded log (`log`) repeated, or output made here (`make`).
struct Kind
{
    const char *name;
    const char *log;
    QByteArray (*make)();
};

const Kind kKinds[] = {
    {"multi-line redraw (rich-progress)", "rich-progress", nullptr},
    {"nested bars (tqdm-nested)", "tqdm-nested", nullptr},
    {"spinner above log lines (rich-status)", "rich-status", nullptr},
    {"readline session (readline)", "readline", nullptr},
    {"readline session (edited)", "edited", nullptr},
    {"pager (less)", "less", nullptr},
    {"editor (vi)", "vi", nullptr},
    {"package manager (apt-install)", "apt-install", nullptr},
    {"build tool (ninja)", "ninja", nullptr},
    {"colours and ls (colours)", "colours", nullptr},
    {"single-line progress (progress)", "progress", nullptr},
    {"spinner (spinner)", "spinner", nullptr},
    {"coloured build output", nullptr, colouredOutput},
    {"plain log", nullptr, plainOutput},
};
constexpr int kKindCount = int(std::size(kKinds));

std::vector<QByteArray> messagesOf(qsizetype size, int kind)
{
    const Kind &of = kKinds[kind];
    const QByteArray all = of.log ? recordedOutput(of.log) : of.make();
    std::vector<QByteArray> messages;
    for (qsizetype at = 0; at < all.size(); at += size)
        messages.push_back(all.mid(at, size));
    return messages;
}

qint64 totalBytes(const std::vector<QByteArray> &messages)
{
    qint64 bytes = 0;
    for (const auto &m : messages)
        bytes += m.size();
    return bytes;
}

void OutputPath(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    ShellTranscript transcript;
    for (auto _ : state) {
        for (const auto &message : messages)
            transcript.append(message, 1);
        benchmark::DoNotOptimize(transcript.utf8().size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}

int dropRow(int, const VTermScreenCell *, void *)
{
    return 1;
}

// libvterm alone: its screen, the rows it scrolls off handed to a callback that drops them.
void LibvtermAlone(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    VTerm *terminal = vterm_new(ShellTranscript::kRows, ShellTranscript::kColumns);
    vterm_set_utf8(terminal, 1);
    VTermScreen *screen = vterm_obtain_screen(terminal);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = dropRow;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (const auto &message : messages)
            vterm_input_write(terminal, message.constData(), size_t(message.size()));
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
        benchmark::DoNotOptimize(cursor);
    }
    vterm_free(terminal);
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}

// The processor time the calling thread has spent, in seconds: on a busy machine the clock would
// count the waits for a core too.
double threadSeconds()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// The path with what the documents do on each announcement: the build shell panel's rows brought up
// to the transcript, one announcement per message (the documents announce at most every 50 ms).
// The counter `longest_slice_ms`: the most processor time one slice of output and the rows' update
// took.
void OutputPathWithRows(benchmark::State &state)
{
    const auto messages = messagesOf(NativeDocuments::kOutputSliceBytes, int(state.range(0)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    ShellTranscript transcript;
    ShellLines rows;
    double longest = 0;
    for (auto _ : state) {
        for (const auto &message : messages) {
            const double start = threadSeconds();
            transcript.append(message, 1);
            rows.sync(transcript);
            longest = std::max(longest, threadSeconds() - start);
        }
        benchmark::DoNotOptimize(rows.rowCount());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
    state.counters["longest_slice_ms"] = longest * 1e3;
}

// Arguments: the message size, and the kind (an index into kKinds).
void kindsAndSizes(benchmark::internal::Benchmark *benchmark)
{
    for (const int size : {333, 65536})
        for (int kind = 0; kind < kKindCount; ++kind)
            benchmark->Args({size, kind});
}
void kinds(benchmark::internal::Benchmark *benchmark)
{
    for (int kind = 0; kind < kKindCount; ++kind)
        benchmark->Args({kind});
}
BENCHMARK(OutputPath)->Apply(kindsAndSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(LibvtermAlone)->Apply(kindsAndSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(OutputPathWithRows)->Apply(kinds)->Unit(benchmark::kMillisecond);

class Ratios : public benchmain::RatioReporter
{
    void printRatios() override
    {
        // Rates in processor time: on a busy machine the clock counts the waits for a core too.
        const auto rate = [this](const std::string &name) { return counter(name, "bytes_per_second") / 1e6; };
        for (const int size : {333, 65536}) {
            std::printf("\n%d-byte messages, MB/s of processor time    ours  libvterm alone  ours/alone\n", size);
            for (int kind = 0; kind < kKindCount; ++kind) {
                const std::string args = "/" + std::to_string(size) + "/" + std::to_string(kind);
                const double ours = rate("OutputPath" + args);
                const double alone = rate("LibvtermAlone" + args);
                if (ours > 0 && alone > 0)
                    std::printf("  %-42s %6.1f  %14.1f  %10.2f\n", kKinds[kind].name, ours, alone, ours / alone);
            }
        }
        std::printf("\nlongest hold of one %lld-byte slice with its rows brought up to date, ms of processor time\n",
                    static_cast<long long>(NativeDocuments::kOutputSliceBytes));
        for (int kind = 0; kind < kKindCount; ++kind) {
            const double longest = counter("OutputPathWithRows/" + std::to_string(kind), "longest_slice_ms");
            if (longest > 0)
                std::printf("  %-42s %6.2f\n", kKinds[kind].name, longest);
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    Ratios ratios;
    return benchmain::run(argc, argv, &ratios);
}
