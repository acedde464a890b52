// The working screen's frames against a bare Qt Quick window's, in one run: the whole root view in a
// 1440 x 900 window with four specialists working, and a window of the same size holding nothing but
// one item of the lanes' size that animates (what any animated Qt Quick window costs on this display).
// Four cases, each five seconds after one to settle, interleaved over two rounds so that all see the
// same machine:
//   bare       - the bare window, its one item animating;
//   lanes      - the working screen, its lanes moving, nothing merged;
//   streaming  - the same while a turn streams, an event merged every 20 ms (50 a second, the output
//                rate changing as it would);
//   still      - the same stream with reduced motion: the lanes rest and each word is the change;
//   bare_paced - the bare window, its one item changed on the same 20 ms timer instead of animated:
//                one frame per change, the baseline of the still case, whose frames come at the
//                stream's pace and not at the display's.
// Reports the intervals between swapped frames (median, 99th percentile, their ratio to the bare
// window's), the processor time a frame costs, and for the streams what an event costs the window's
// thread and the frames drawn per event. Run on a display, here a virtual one (Mesa's llvmpipe):
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/working_screen_bench
//
// The process draws with the scene graph the hub chooses for this display (SceneGraphChoice.h), and
// so does its bare window. Where that is the software scene graph, a default Qt Quick window there
// would draw with OpenGL, which one process cannot do beside it: the bare window is then also run
// on OpenGL in a child process of its own, in each round right after the bare case, and the
// `*_ratio_to_opengl_bare` counters compare with it.
#include "BenchMain.h"
#include "BenchModel.h"
#include "BenchWindow.h"
#include "platform/SceneGraphChoice.h"
#include "platform/TextAntialiasing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
const QSize kWindow(1440, 900);
constexpr int kSettleMs = 1000;
constexpr int kMeasuredMs = 5000;
constexpr int kRounds = 2;
// Whether this process draws with the software scene graph (the hub's choice for this display).
bool g_software = false;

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

struct Measured
{
    std::vector<double> intervals;
    double processorMs = 0;
    double eventMicroseconds = 0;
    int events = 0;
};

// Frame intervals of `window` over the measured time, `tick` (when set) run every 20 ms meanwhile.
void measure(QQuickWindow &window, const std::function<void(int)> &tick, Measured &into)
{
    QElapsedTimer clock;
    qint64 last = -1;
    bool measuring = false;
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && last >= 0)
            into.intervals.push_back(double(now - last) / 1e6);
        last = now;
    });
    int merged = 0;
    QTimer events;
    events.setInterval(20);
    QObject::connect(&events, &QTimer::timeout, &events, [&] {
        const double before = threadMicroseconds();
        tick(merged++);
        if (measuring) {
            into.eventMicroseconds += threadMicroseconds() - before;
            ++into.events;
        }
    });
    clock.start();
    if (tick)
        events.start();
    double processorAtStart = 0;
    QTimer::singleShot(kSettleMs, &window, [&] {
        measuring = true;
        processorAtStart = processorMilliseconds();
    });
    QEventLoop loop;
    QTimer::singleShot(kSettleMs + kMeasuredMs, &loop, &QEventLoop::quit);
    loop.exec();
    events.stop();
    QObject::disconnect(swapped);
    into.processorMs += processorMilliseconds() - processorAtStart;
}

// The bare window: one item of `size` whose colour moves on every frame (`animated`) or at each
// `step`, alone in a window of the working screen's size.
const char *const kBare = R"(
import QtQuick
Rectangle {
    id: root
    required property size laneSize
    required property bool animated
    property int step: 0
    color: "#f4f2ed"
    Rectangle {
        x: 100; y: 300
        width: root.laneSize.width; height: root.laneSize.height
        radius: 9
        color: Qt.rgba(0.12 + 0.73 * (root.step % 50) / 50, 0.44, 0.29, 1)
        SequentialAnimation on color {
            running: root.animated
            loops: Animation.Infinite
            ColorAnimation { from: "#1f6f4a"; to: "#d9c26a"; duration: 1000 }
            ColorAnimation { from: "#d9c26a"; to: "#1f6f4a"; duration: 1000 }
        }
    }
}
)";

enum class Case { bare, lanes, streaming, still, openGLBare, barePaced };

// The lanes' size on the working screen at the window's size.
QSizeF laneSize()
{
    auto model = benchmodel::liveModel();
    benchmodel::RootWindow root(*model, kWindow);
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == QLatin1StringView("lanes"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child))
                return found;
        return nullptr;
    };
    QQuickItem *lanes = root.root() ? find(root.root()) : nullptr;
    return lanes ? lanes->size() : QSizeF(600, 48);
}

const char *const kNames[] = {"bare", "lanes", "streaming", "still", "opengl_bare", "bare_paced"};

// Where a child process running the bare case alone writes what it measured: its intervals, one a
// line, after a first line holding its processor time.
const char *const kIntervalsVariable = "WORKING_SCREEN_MEASURED_TO";

void writeMeasured(const Measured &m, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(m.processorMs) + '\n');
    for (const double interval : m.intervals)
        file.write(QByteArray::number(interval) + '\n');
}

// The bare case in a child process on OpenGL (the scene graph a default Qt Quick window picks on a
// display), its figures added to `into`. The child is this program with the case chosen, which the
// environment's QSG_RHI_BACKEND keeps on OpenGL.
void runOpenGLBare(Measured &into)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("measured"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    environment.insert(QStringLiteral("WORKING_SCREEN_CASES"), QStringLiteral("bare"));
    environment.insert(QStringLiteral("WORKING_SCREEN_ROUNDS"), QStringLiteral("1"));
    environment.insert(QLatin1StringView(kIntervalsVariable), path);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_format=json")});
    if (!child.waitForFinished(120000))
        child.kill();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    into.processorMs += lines.value(0).toDouble();
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines.at(i).isEmpty())
            into.intervals.push_back(lines.at(i).toDouble());
}

// What `window` shows at the end of a case, kept as <dir>/<case>.png where WORKING_SCREEN_GRAB names
// a folder: to look at what was measured.
void keepPicture(QQuickWindow &window, Case kind)
{
    const QString dir = qEnvironmentVariable("WORKING_SCREEN_GRAB");
    if (!dir.isEmpty())
        window.grabWindow().save(dir + QLatin1Char('/') + QLatin1StringView(kNames[int(kind)]) + ".png");
}

// The cases to run: all, or those WORKING_SCREEN_CASES names (a comma-separated list, "lanes,bare"),
// to profile one alone.
std::vector<Case> chosenCases()
{
    std::vector<Case> cases;
    const QStringList names = qEnvironmentVariable("WORKING_SCREEN_CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const Case kind : {Case::bare, Case::lanes, Case::streaming, Case::still, Case::barePaced})
        if (names.isEmpty() || names.contains(QLatin1StringView(kNames[int(kind)])))
            cases.push_back(kind);
    return cases;
}

void run(Case kind, QSizeF lanes, Measured &into)
{
    if (kind == Case::openGLBare) {
        runOpenGLBare(into);
        return;
    }
    if (kind == Case::bare || kind == Case::barePaced) {
        const bool animated = kind == Case::bare;
        benchmodel::ViewWindow bare(
            kBare, {{QStringLiteral("laneSize"), lanes}, {QStringLiteral("animated"), animated}}, kWindow);
        const std::function<void(int)> step = [&](int i) { bare.root()->setProperty("step", i + 1); };
        measure(bare.window(), animated ? std::function<void(int)>() : step, into);
        keepPicture(bare.window(), kind);
        return;
    }
    auto model = benchmodel::liveModel();
    benchmodel::RootWindow root(*model, kWindow);
    if (kind == Case::still)
        if (auto *state = root.root()->property("viewState").value<QObject *>())
            state->setProperty("reduceMotion", true);
    const std::function<void(int)> stream = [&](int i) { streamEvent(*model, i); };
    measure(root.window(), kind == Case::lanes ? std::function<void(int)>() : stream, into);
    keepPicture(root.window(), kind);
}

void BM_WorkingScreenAgainstABareWindow(benchmark::State &state)
{
    std::map<Case, Measured> measured;
    for (auto _ : state) {
        const QSizeF lanes = laneSize();
        state.counters["lane_width"] = lanes.width();
        const int rounds = qEnvironmentVariableIsSet("WORKING_SCREEN_ROUNDS")
                               ? qEnvironmentVariableIntValue("WORKING_SCREEN_ROUNDS")
                               : kRounds;
        std::vector<Case> cases = chosenCases();
        // A default Qt Quick window beside the bare window here, where this process does not draw
        // with OpenGL.
        if (g_software && !qEnvironmentVariableIsSet(kIntervalsVariable) &&
            std::find(cases.begin(), cases.end(), Case::bare) != cases.end())
            cases.insert(std::find(cases.begin(), cases.end(), Case::bare) + 1, Case::openGLBare);
        for (int round = 0; round < rounds; ++round)
            for (const Case kind : cases)
                run(kind, lanes, measured[kind]);
    }
    if (qEnvironmentVariableIsSet(kIntervalsVariable)) {
        writeMeasured(measured[Case::bare], qEnvironmentVariable(kIntervalsVariable));
        return;
    }
    state.counters["software_scene_graph"] = g_software ? 1 : 0;
    const auto p99Of = [&](Case kind) {
        const auto found = measured.find(kind);
        return found == measured.end() ? 0 : benchmodel::percentile(found->second.intervals, 0.99);
    };
    const auto cpuPerFrameOf = [&](Case kind) {
        const auto found = measured.find(kind);
        return found == measured.end() || found->second.intervals.empty()
                   ? 0
                   : found->second.processorMs / double(found->second.intervals.size());
    };
    for (const auto &[kind, m] : measured) {
        if (m.intervals.empty() && kind == Case::openGLBare)
            continue;
        const std::string name = kNames[int(kind)];
        const double p99 = benchmodel::percentile(m.intervals, 0.99);
        const double frames = double(m.intervals.size());
        const double cpuPerFrame = frames > 0 ? m.processorMs / frames : 0;
        state.counters[name + "_frames"] = frames;
        state.counters[name + "_p50_ms"] = benchmodel::percentile(m.intervals, 0.5);
        state.counters[name + "_p99_ms"] = p99;
        // What a frame costs the processor, which the intervals hide while cores are to spare and
        // which decides them when there are none.
        state.counters[name + "_cpu_ms_per_frame"] = cpuPerFrame;
        if (kind == Case::lanes || kind == Case::streaming || kind == Case::still) {
            // The still window draws at the stream's pace, one frame per change: its baseline is the
            // bare window changed at that pace (the animated one's, beside it, compares a pace of
            // 20 ms with the display's).
            const Case baseline = kind == Case::still ? Case::barePaced : Case::bare;
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
            state.counters[name + "_p99_ratio"] = ratio(p99, p99Of(baseline));
            state.counters[name + "_cpu_ratio"] = ratio(cpuPerFrame, cpuPerFrameOf(baseline));
            if (kind == Case::still) {
                state.counters[name + "_p99_ratio_to_animated_bare"] = ratio(p99, p99Of(Case::bare));
                state.counters[name + "_cpu_ratio_to_animated_bare"] = ratio(cpuPerFrame, cpuPerFrameOf(Case::bare));
            }
            if (p99Of(Case::openGLBare) > 0) {
                state.counters[name + "_p99_ratio_to_opengl_bare"] = ratio(p99, p99Of(Case::openGLBare));
                state.counters[name + "_cpu_ratio_to_opengl_bare"] =
                    ratio(cpuPerFrame, cpuPerFrameOf(Case::openGLBare));
            }
        }
        if (m.events > 0) {
            // What merging one event costs the window's thread there and then (the model, the
            // presenters, the bindings and lists it moves), apart from the drawing that follows,
            // and how many frames each event made the window draw.
            state.counters[name + "_gui_us_per_event"] = m.eventMicroseconds / m.events;
            state.counters[name + "_frames_per_event"] = frames / m.events;
        }
    }
}
BENCHMARK(BM_WorkingScreenAgainstABareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    benchmodel::paceWindowsByTimer();
    // The window's text and scene graph as the hub draws them on this display: the text's mode is
    // put in the environment before any thread exists, as the hub's main does.
    textantialiasing::settle(textantialiasing::displayName(argc, argv));
    QGuiApplication application(argc, argv);
    g_software = scenegraphchoice::followDisplay() == scenegraphchoice::SceneGraph::software;
    return benchmain::run(argc, argv);
}
