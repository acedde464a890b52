// Start-up of the hub's program against a bare Qt Quick program: from the start of a fresh process
// to its first window's first frameSwapped. The bare program (bin/bare_quick_window) links Qt Quick
// and nothing of the hub's, and shows one window of the hub's size with one rectangle; the hub is
// bin/tavrilo-hub as it ships, started as a user starts it, with its own state (placement, journal)
// in a folder of the run's. A probe preloaded into both (FirstFrameProbe.cpp) prints the time since
// the process started when the first frame is swapped, and the scene graph that drew it, then ends
// the process.
//
// The hub chooses its scene graph for the display (the software one where OpenGL is a software
// rasteriser, SceneGraphChoice.h), which a default Qt Quick program does not: the bare program is
// started both ways, as it is (OpenGL on a display) and on the software scene graph
// (QT_QUICK_BACKEND=software, in its environment alone), and the hub is compared with the bare
// program on the scene graph the hub drew its first frame with; the ratio to the other is printed
// beside it. The three run in turn, seven times each, so that all see the same machine and the same
// caches; the medians and the median of the rounds' ratios are printed after the table.
//
// A desktop session has a session bus, which both programs' libraries talk to as they start (the
// accessibility bridge, the desktop's settings). Where the benchmark runs without one (a virtual
// display), the run starts one of its own for all three programs, as a session would: without it,
// each library that looks for the bus would launch one of its own. Where the run started a bus, the
// hub and the bare program on its scene graph also start without it in each round (`without_bus_*`):
// the bare program's accessibility bridge registers on a bus it finds, which costs both programs.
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

struct FirstFrame
{
    double seconds = -1; // -1: no frame drawn
    QByteArray drawnWith;
};

// The first frame of a fresh `program`.
FirstFrame firstFrame(const QString &program, const QProcessEnvironment &environment)
{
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
    if (at < 0)
        return {};
    const QList<QByteArray> fields = out.mid(at + 12).trimmed().split(' ');
    return {fields.value(0).toDouble(), fields.value(1)};
}

// A session bus for the run, where the environment names none; stopped with the run.
class SessionBus
{
public:
    SessionBus()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~SessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
        }
    }
    // Put in `environment` where this run started a bus.
    void into(QProcessEnvironment &environment) const
    {
        if (!m_address.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    }
    bool started() const { return !m_address.isEmpty(); }

private:
    QProcess m_daemon;
    QString m_address;
};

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
    QProcessEnvironment withoutBus = QProcessEnvironment::systemEnvironment();
    withoutBus.insert(QStringLiteral("LD_PRELOAD"), bin.filePath(QStringLiteral("first_frame_probe.so")));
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
    std::vector<double> bareWithoutBusSeconds;
    std::vector<double> hubWithoutBusSeconds;
    std::vector<double> openGLSeconds;
    std::vector<double> softwareSeconds;
    std::vector<double> hubSeconds;
    // Against the bare program on the hub's scene graph, and on the other.
    std::vector<double> ratios;
    std::vector<double> otherRatios;
    QByteArray hubDrewWith;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const FirstFrame g = firstFrame(bare, environment);
            const FirstFrame s = firstFrame(bare, software);
            const FirstFrame h = firstFrame(hub, environment);
            if (g.seconds < 0 || s.seconds < 0 || h.seconds < 0) {
                state.SkipWithError("a program drew no frame");
                return;
            }
            if (s.drawnWith != "software") {
                state.SkipWithError("the bare program did not draw with the software scene graph");
                return;
            }
            hubDrewWith = h.drawnWith;
            openGLSeconds.push_back(g.seconds);
            softwareSeconds.push_back(s.seconds);
            hubSeconds.push_back(h.seconds);
            const bool onSoftware = h.drawnWith == "software";
            ratios.push_back(h.seconds / (onSoftware ? s.seconds : g.seconds));
            otherRatios.push_back(h.seconds / (onSoftware ? g.seconds : s.seconds));
            if (bus.started()) {
                const FirstFrame b0 = firstFrame(bare, onSoftware ? softwareWithoutBus : withoutBus);
                const FirstFrame h0 = firstFrame(hub, withoutBus);
                if (b0.seconds < 0 || h0.seconds < 0) {
                    state.SkipWithError("a program drew no frame without the session bus");
                    return;
                }
                bareWithoutBusSeconds.push_back(b0.seconds);
                hubWithoutBusSeconds.push_back(h0.seconds);
            }
        }
    }
    const bool onSoftware = hubDrewWith == "software";
    const double sameBare = median(onSoftware ? softwareSeconds : openGLSeconds);
    state.counters["hub_software_scene_graph"] = onSoftware ? 1 : 0;
    state.counters["session_bus_of_the_run"] = bus.started() ? 1 : 0;
    state.counters["bare_opengl_median_s"] = median(openGLSeconds);
    state.counters["bare_software_median_s"] = median(softwareSeconds);
    state.counters["hub_median_s"] = median(hubSeconds);
    // Against the bare program on the scene graph the hub drew with: the figure.
    state.counters["ratio_of_medians"] = median(hubSeconds) / sameBare;
    state.counters["median_ratio"] = median(ratios);
    // Against the bare program on the other scene graph, for comparison.
    state.counters["median_ratio_to_other_scene_graph"] = median(otherRatios);
    if (!hubWithoutBusSeconds.empty()) {
        state.counters["without_bus_bare_median_s"] = median(bareWithoutBusSeconds);
        state.counters["without_bus_hub_median_s"] = median(hubWithoutBusSeconds);
        state.counters["without_bus_ratio_of_medians"] =
            median(hubWithoutBusSeconds) / median(bareWithoutBusSeconds);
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
