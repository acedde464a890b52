// Start-up of the workspace window against a bare Qt Quick program: from the start of a fresh process
// to its window's first frameSwapped. The bare program (bin/bare_quick_window) is a program of its
// own that links Qt Quick and nothing of the hub's, and shows one window of the hub's size with one
// rectangle; the hub is this program started again with "--child hub": the browser engine's set-up,
// the QML module, the model, the guards, the window. The two run alternately, seven times each, so
// that both see the same machine and the same caches; the medians and the median of the rounds'
// ratios are printed after the table. The child reports the time since its process started (the
// kernel's start time) when its first frame is swapped, then exits.
//
// On a small machine under a virtual display: taskset -c 0,1 xvfb-run -a bin/window_start_bench
#include "BenchMain.h"
#include "FirstFrame.h"
#include "BenchModel.h"
#include "app/HubApplication.h"
#include "platform/GuiApplicationSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
std::string g_self;

int child(int argc, char **argv)
{
    GuiApplicationSetup::prepare({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication app(argc, argv);
    HubApplication hub(app,
                       {std::make_shared<MemoryKeyring>(), [] { return std::make_unique<sessiontest::NoSignInWindow>(); }});
    if (!hub.load())
        return 1;
    firstframe::report(hub.window());
    return app.exec();
}

// Seconds to the first frame of a fresh `program` started with `arguments`; -1 when it drew none.
double firstFrame(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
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
    const QString self = QString::fromStdString(g_self);
    const QString bare = QFileInfo(self).dir().filePath(QStringLiteral("bare_quick_window"));
    std::vector<double> bareSeconds;
    std::vector<double> hubSeconds;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double b = firstFrame(bare, {});
            const double h = firstFrame(self, {QStringLiteral("--child"), QStringLiteral("hub")});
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
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(1, argv);
    g_self = "/proc/self/exe";
    char path[4096];
    if (const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1); n > 0)
        g_self.assign(path, size_t(n));
    return benchmain::run(argc, argv);
}
