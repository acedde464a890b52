// Start-up of the hub's program against a bare Qt Quick program: from the start of a fresh process
// to its first window's first frameSwapped, and how long the window's thread could not answer in
// the three seconds after that frame. The bare program (bin/bare_quick_window) links Qt Quick and
// nothing of the hub's, and shows one window of the hub's size with one rectangle; the hub is
// bin/tavrilo-hub as it ships, started as a user starts it, with its own state (placement, journal)
// in a folder of the run's. A probe preloaded into both (FirstFrameProbe.cpp, FirstFrame.h) prints
// the time since the process started when the first frame is swapped, and the scene graph that drew
// it; then, on the window's thread, a 1 ms timer runs for three seconds from that swap and the
// longest gap between its runs is printed (the longest a click on the window just drawn waited);
// then the process ends.
//
// The hub chooses its scene graph for the display (the software one where OpenGL is a software
// rasteriser, SceneGraphChoice.h), which a default Qt Quick program does not: the bare program is
// started both ways, as it is (OpenGL on a display) and on the software scene graph
// (QT_QUICK_BACKEND=software, in its environment alone), and the hub is compared with the bare
// program on the scene graph the hub drew its first frame with; the ratio to the other is printed
// beside it. The three run in turn, seven times each, so that all see the same machine and the same
// caches; the medians, the ratio of the medians and the median of the rounds' ratios are printed
// after the table, for the start and for the stall.
//
// A desktop session has a session bus, which both programs' libraries talk to as they start (the
// accessibility bridge, the desktop's settings). Where the benchmark runs without one (a virtual
// display), the run starts one of its own for all three programs, as a session would: without it,
// each library that looks for the bus would launch one of its own. Where the run started a bus, the
// hub and the bare program on its scene graph also start without it in each round (`without_bus_*`):
// the bare program's accessibility bridge registers on a bus it finds, which costs both programs.
//
// A virtual X server resets when its last client leaves, and a program started during the reset
// cannot reach it: the run holds a connection of its own to the display for its whole length, and a
// start the display refused all the same is started again and said on standard error (and counted,
// `starts_retried`), never a void run.
//
// On a small machine under a virtual display:
//   taskset -c 0,1 xvfb-run -a -s "-noreset -screen 0 1920x1080x24" bin/window_start_bench
#include "BenchMain.h"
#include "SessionBus.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>
#include <xcb/xcb.h>

namespace
{
std::string g_self;

// Seconds after its first frame that the stall of a program's window's thread is watched.
constexpr double kStallSeconds = 3;

struct FirstFrame
{
    double seconds = -1; // -1: no frame drawn
    QByteArray drawnWith;
    double stallMs = -1; // the longest gap of the window's thread's 1 ms timer after the frame
};

// Whether a program that drew no frame could not reach the display (or lost it): Qt's X platform
// says so on standard error before it ends.
bool displayRefused(const QByteArray &errors)
{
    for (const char *said : {"could not connect to display", "Could not connect to any X display",
                             "X11 connection broke", "XIO:  fatal IO error"})
        if (errors.contains(said))
            return true;
    return false;
}

// The first frame of a fresh `program`, and the stall after it. A start the display refused is
// started again, at most three times, and said; `retried` counts them.
FirstFrame firstFrame(const QString &program, const QProcessEnvironment &environment, int &retried)
{
    for (int attempt = 0;; ++attempt) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const QByteArray out = process.readAllStandardOutput();
        const qsizetype at = out.indexOf("first-frame ");
        if (at >= 0) {
            const QList<QByteArray> fields = out.mid(at + 12).trimmed().split('\n').value(0).split(' ');
            FirstFrame frame{fields.value(0).toDouble(), fields.value(1).trimmed()};
            if (const qsizetype stall = out.indexOf("stall "); stall >= 0)
                frame.stallMs = out.mid(stall + 6).split(' ').value(0).toDouble();
            return frame;
        }
        const QByteArray errors = process.readAllStandardError();
        if (attempt >= 3 || !displayRefused(errors))
            return {};
        ++retried;
        std::fprintf(stderr, "window_start_bench: %s could not reach the display; started again\n",
                     qPrintable(QFileInfo(program).fileName()));
    }
}

// A connection to the display, held for the run: a virtual X server that loses its last client
// resets, and refuses the next program while it does.
class DisplayHold
{
public:
    DisplayHold() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (m_connection && xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    ~DisplayHold()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;

private:
    xcb_connection_t *m_connection;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One figure of a program against its baseline over the rounds: the medians, the ratio of the
// medians and the median of the rounds' ratios (how the rounds spread shows in the two ratios).
struct Comparison
{
    std::vector<double> subject;
    std::vector<double> baseline;

    void add(double s, double b)
    {
        subject.push_back(s);
        baseline.push_back(b);
    }
    void report(benchmark::State &state, const std::string &prefix, const std::string &subjectName,
                const std::string &baselineName, const std::string &unit) const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < subject.size(); ++i)
            ratios.push_back(subject[i] / baseline[i]);
        state.counters[prefix + subjectName + "_median_" + unit] = median(subject);
        state.counters[prefix + baselineName + "_median_" + unit] = median(baseline);
        state.counters[prefix + subjectName + "_max_" + unit] = *std::max_element(subject.begin(), subject.end());
        state.counters[prefix + baselineName + "_max_" + unit] = *std::max_element(baseline.begin(), baseline.end());
        state.counters[prefix + "ratio_of_medians"] = median(subject) / median(baseline);
        state.counters[prefix + "median_ratio"] = median(ratios);
    }
};

void BM_WindowStartAgainstABareProgram(benchmark::State &state)
{
    constexpr int kRounds = 7;
    const QDir bin = QFileInfo(QString::fromStdString(g_self)).dir();
    const QString bare = bin.filePath(QStringLiteral("bare_quick_window"));
    const QString hub = bin.filePath(QStringLiteral("tavrilo-hub"));
    const DisplayHold display;
    // The hub's state goes to a folder of this run's, the same for every round: the first round
    // makes it, as a user's first start does, and the others start as the user's next starts do.
    const QTemporaryDir home;
    QProcessEnvironment withoutBus = QProcessEnvironment::systemEnvironment();
    withoutBus.insert(QStringLiteral("LD_PRELOAD"), bin.filePath(QStringLiteral("first_frame_probe.so")));
    withoutBus.insert(QStringLiteral("FIRST_FRAME_STALL_SECONDS"), QString::number(kStallSeconds));
    withoutBus.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    withoutBus.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    withoutBus.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    const SessionBus bus;
    QProcessEnvironment environment = withoutBus;
    bus.into(environment);
    const auto onTheSoftwareSceneGraph = [](QProcessEnvironment e) {
        e.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return e;
    };
    const QProcessEnvironment software = onTheSoftwareSceneGraph(environment);
    const QProcessEnvironment softwareWithoutBus = onTheSoftwareSceneGraph(withoutBus);
    // Against the bare program on the hub's scene graph: the start, then the stall after it.
    Comparison start;
    Comparison stall;
    Comparison startWithoutBus;
    Comparison stallWithoutBus;
    std::vector<double> openGLSeconds;
    std::vector<double> softwareSeconds;
    // Against the bare program on the other scene graph.
    std::vector<double> otherRatios;
    QByteArray hubDrewWith;
    int retried = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const FirstFrame g = firstFrame(bare, environment, retried);
            const FirstFrame s = firstFrame(bare, software, retried);
            const FirstFrame h = firstFrame(hub, environment, retried);
            if (g.seconds < 0 || s.seconds < 0 || h.seconds < 0) {
                state.SkipWithError("a program drew no frame");
                return;
            }
            if (s.drawnWith != "software") {
                state.SkipWithError("the bare program did not draw with the software scene graph");
                return;
            }
            if (g.stallMs < 0 || s.stallMs < 0 || h.stallMs < 0) {
                state.SkipWithError("a program ended before its stall after the first frame was watched");
                return;
            }
            hubDrewWith = h.drawnWith;
            openGLSeconds.push_back(g.seconds);
            softwareSeconds.push_back(s.seconds);
            const bool onSoftware = h.drawnWith == "software";
            const FirstFrame &same = onSoftware ? s : g;
            start.add(h.seconds, same.seconds);
            stall.add(h.stallMs, same.stallMs);
            otherRatios.push_back(h.seconds / (onSoftware ? g.seconds : s.seconds));
            if (bus.started()) {
                const FirstFrame b0 = firstFrame(bare, onSoftware ? softwareWithoutBus : withoutBus, retried);
                const FirstFrame h0 = firstFrame(hub, withoutBus, retried);
                if (b0.seconds < 0 || h0.seconds < 0 || b0.stallMs < 0 || h0.stallMs < 0) {
                    state.SkipWithError("a program drew no frame without the session bus");
                    return;
                }
                startWithoutBus.add(h0.seconds, b0.seconds);
                stallWithoutBus.add(h0.stallMs, b0.stallMs);
            }
        }
    }
    state.counters["hub_software_scene_graph"] = hubDrewWith == "software" ? 1 : 0;
    state.counters["session_bus_of_the_run"] = bus.started() ? 1 : 0;
    state.counters["starts_retried"] = retried;
    state.counters["bare_opengl_median_s"] = median(openGLSeconds);
    state.counters["bare_software_median_s"] = median(softwareSeconds);
    // Against the bare program on the scene graph the hub drew with: the figures.
    start.report(state, "", "hub", "bare", "s");
    stall.report(state, "stall_", "hub", "bare", "ms");
    // Against the bare program on the other scene graph, for comparison.
    state.counters["median_ratio_to_other_scene_graph"] = median(otherRatios);
    if (!startWithoutBus.subject.empty()) {
        startWithoutBus.report(state, "without_bus_", "hub", "bare", "s");
        stallWithoutBus.report(state, "without_bus_stall_", "hub", "bare", "ms");
    }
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
