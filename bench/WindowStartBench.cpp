// Start-up of the hub's program against a bare Qt Quick program: from the start of a fresh process
// to its first window's first frameSwapped. The bare program (bin/bare_quick_window) links Qt Quick
// and nothing of the hub's, and shows one window of the hub's size with one rectangle; the hub is
// bin/tavrilo-hub as it ships, started as a user starts it, with its own state (placement, journal)
// in a folder of the run's. A probe preloaded into both (FirstFrameProbe.cpp) prints the time since
// the process started when the first frame is swapped, then ends the process. The two run
// alternately, seven times each, so that both see the same machine and the same caches; the
// medians and the median of the rounds' ratios are printed after the table.
//
// On a small machine under a virtual display: taskset -c 0,1 xvfb-run -a bin/window_start_bench
#include "BenchMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
std::string g_self;

// Seconds to the first frame of a fresh `program`; -1 when it drew none.
double firstFrame(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype at = out.indexOf("first-frame ");
    return at < 0 ? -1 : out.mid(at + 12).trimmed().toDouble();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_WindowStartAgainstABareProgram(benchmark::State &state)
{
    constexpr int kRounds = 7;
    const QDir bin = QFileInfo(QString::fromStdString(g_self)).dir();
    const QString bare = bin.filePath(QStringLiteral("bare_quick_window"));
    const QString hub = bin.filePath(QStringLiteral("tavrilo-hub"));
    // The hub's state goes to a folder of this run's, the same for every round: the first round
    // makes it, as a user's first start does, and the others start as the user's next starts do.
    const QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), bin.filePath(QStringLiteral("first_frame_probe.so")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    std::vector<double> bareSeconds;
    std::vector<double> hubSeconds;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double b = firstFrame(bare, environment);
            const double h = firstFrame(hub, environment);
            if (b < 0 || h < 0) {
                state.SkipWithError("a program drew no frame");
                return;
            }
            bareSeconds.push_back(b);
            hubSeconds.push_back(h);
            ratios.push_back(h / b);
        }
    }
    state.counters["bare_median_s"] = median(bareSeconds);
    state.counters["hub_median_s"] = median(hubSeconds);
    state.counters["ratio_of_medians"] = median(hubSeconds) / median(bareSeconds);
    state.counters["median_ratio"] = median(ratios);
}
BENCHMARK(BM_WindowStartAgainstABareProgram)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    g_self = "/proc/self/exe";
    char path[4096];
    if (const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1); n > 0)
        g_self.assign(path, size_t(n));
    return benchmain::run(argc, argv);
}
