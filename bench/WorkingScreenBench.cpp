// The working screen's frame time while a turn streams: the whole root view in a window, four
// specialists working (the lanes animate), an event merged every 20 ms (50 frames a second from the
// platform) with the output rate changing as it would. Reports the intervals between swapped frames
// over five seconds: the median and the 99th percentile, the frames a second they allow, and the
// processor time a frame costs.
// On a small machine under a virtual display (Mesa's llvmpipe):
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/working_screen_bench
#include "BenchMain.h"
#include "BenchModel.h"
#include "BenchWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <ctime>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
// Processor time of the whole process (every thread: the GUI thread, the render thread and the
// software rasteriser's own) in milliseconds.
double processorMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time of the calling thread alone, in microseconds.
double threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// One streamed event: a word of the builder's answer, with the output rate moving as it does.
// Not inlined, so that a profiler can count what an event costs by this function.
[[gnu::noinline]] void streamEvent(HubModel &model, int i)
{
    model.mergeEvent(benchmodel::streamedText(i, QStringLiteral("tavrilo_builder")));
    NativePresence presence = model.presence();
    presence.velocity = float(30 + i % 20);
    model.setPresence(presence);
}

// `streaming`: an event every 20 ms, as described above; otherwise the same screen with the lanes
// animating and nothing merged, the baseline of what the events add.
void measureWorkingScreen(benchmark::State &state, bool streaming)
{
    std::vector<double> intervals;
    double processor = 0;
    double eventProcessor = 0;
    int measuredEvents = 0;
    for (auto _ : state) {
        auto model = benchmodel::liveModel();
        benchmodel::RootWindow root(*model, {1440, 900});
        if (!root.made(state))
            return;
        QQuickWindow &window = root.window();

        int merged = 0;
        bool measuring = false;
        QTimer frames;
        frames.setInterval(20);
        QObject::connect(&frames, &QTimer::timeout, model.get(), [&] {
            const double before = threadMicroseconds();
            streamEvent(*model, merged++);
            if (measuring) {
                eventProcessor += threadMicroseconds() - before;
                ++measuredEvents;
            }
        });
        QElapsedTimer clock;
        qint64 last = -1;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (measuring && last >= 0)
                intervals.push_back(double(now - last) / 1e6);
            last = now;
        });
        clock.start();
        if (streaming)
            frames.start();
        // One second to settle (first frames, shader compilation), then five measured.
        double processorAtStart = 0;
        QTimer::singleShot(1000, &window, [&] {
            measuring = true;
            processorAtStart = processorMilliseconds();
        });
        QEventLoop loop;
        QTimer::singleShot(6000, &loop, &QEventLoop::quit);
        loop.exec();
        frames.stop();
        processor += processorMilliseconds() - processorAtStart;
    }
    const double p50 = benchmodel::percentile(intervals, 0.5);
    const double p99 = benchmodel::percentile(intervals, 0.99);
    state.counters["frames"] = double(intervals.size());
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["p99_fps"] = p99 > 0 ? 1000 / p99 : 0;
    // What a frame costs the processor, which the intervals hide while cores are to spare and which
    // decides them when there are none.
    state.counters["cpu_ms_per_frame"] = intervals.empty() ? 0 : processor / double(intervals.size());
    if (streaming) {
        // What merging one event costs the GUI thread there and then (the model, the presenters, the
        // bindings and lists it moves), apart from the drawing that follows.
        state.counters["events"] = measuredEvents;
        state.counters["gui_us_per_event"] = measuredEvents > 0 ? eventProcessor / measuredEvents : 0;
    }
}

void BM_WorkingScreenWhileStreaming(benchmark::State &state)
{
    measureWorkingScreen(state, true);
}
BENCHMARK(BM_WorkingScreenWhileStreaming)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WorkingScreenLanesOnly(benchmark::State &state)
{
    measureWorkingScreen(state, false);
}
BENCHMARK(BM_WorkingScreenLanesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
