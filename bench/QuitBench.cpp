// The hub's quit: from SIGTERM (as a session manager or `kill` ends it) to the end of its process,
// for bin/tavrilo-hub as it ships, started as a user starts it with its state in a folder of the
// run's. The signal comes at moments of the window's start counted from the mapping of its window
// (seen on the display): at once, and 0.5, 1 and 2 s after, while the work the first frame starts
// beside the window may still run on its threads (the shared OpenGL context, whose creation loads
// the driver, then the browser engine's libraries), each at a lower priority than the window's
// (ThreadPriority.h); and, as the baseline, once that work is over (startWorkOver, and a second
// more). The cases alternate, five rounds of each, so that all see the same machine. At each signal
// the run notes whether that work was over, and after the table prints each case's median and
// longest quit, how many of its quits came with that work under way (`*_with_work_under_way`), and
// the ratio of its median to the baseline's.
//
// Its figure is read beside a loaded machine: run it with every core busy at the lowest priority
// (the load a build or a test run makes), for example
//   nice -n 19 stress-ng --cpu 20 --timeout 10m &
//   xvfb-run -a -s "-noreset -screen 0 1920x1080x24" bin/quit_bench
// and say the load average.
#include "BenchMain.h"
#include "SessionBus.h"
#include "support/XcbDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// The display, watched for the windows mapped on its root window, held for the run (a virtual X
// server that loses its last client resets, and refuses the next program while it does).
class MappedWindows
{
public:
    bool watching() const { return m_display.connected() && m_pidAtom != XCB_NONE; }

    // Whether a window of process `pid` has been mapped since the last call that answered yes.
    bool mappedBy(qint64 pid)
    {
        bool mapped = false;
        while (xcb_generic_event_t *event = m_display.poll()) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                mapped = mapped || ownerOf(reinterpret_cast<xcb_map_notify_event_t *>(event)->window) == pid;
            std::free(event);
        }
        return mapped;
    }

private:
    qint64 ownerOf(xcb_window_t window) const
    {
        xcb_connection_t *connection = m_display.connection();
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    testsupport::XcbDisplay m_display{XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_atom_t m_pidAtom = m_display.atom("_NET_WM_PID");
};

bool hasLoaded(qint64 pid, const char *library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Whether the work the first frame starts beside the window is over: the engine's module, the last
// of it, mapped (which it is from the start of its loading), and no thread that yields to the window
// (a nice value above the process's own, ThreadPriority.h) running, waiting for a processor or in an
// uninterruptible wait. The threads the OpenGL driver starts for the context it makes inherit the
// maker's priority, and sleep once it is made.
bool startWorkOver(qint64 pid)
{
    if (!hasLoaded(pid, "libtavrilo-browser-engine.so"))
        return false;
    const int own = ::getpriority(PRIO_PROCESS, id_t(pid));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // From field 3 (state) on, after the command name's closing parenthesis; field 19 is nice.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16 && fields.at(16).toInt() > own && (fields.at(0) == "R" || fields.at(0) == "D"))
            return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Quit
{
    double seconds = -1;       // -1: the program did not start, show its window or end
    bool workUnderWay = false; // the work the first frame starts not over at the signal
    int status = -1;
};

// One start of the hub, its window's mapping awaited, then `delay` (or, with `settled`, the
// engine's module loaded and a second after), then SIGTERM and the wait for its end.
Quit quitOnce(const QString &hub, const QProcessEnvironment &environment, MappedWindows &display, double delay,
              bool settled)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(hub, {});
    if (!program.waitForStarted(30000))
        return {};
    const qint64 pid = program.processId();
    const auto waitFor = [&](auto done, int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > milliseconds || program.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(2);
        }
        return true;
    };
    Quit quit;
    if (waitFor([&] { return display.mappedBy(pid); }, 120000)) {
        // Over for three samples in a row: a thread between two runs sleeps for a moment.
        int over = 0;
        if (settled)
            waitFor(
                [&] {
                    over = startWorkOver(pid) ? over + 1 : 0;
                    QThread::msleep(50);
                    return over == 3;
                },
                120000);
        QThread::msleep(static_cast<unsigned long>((settled ? 1.0 : delay) * 1000));
        quit.workUnderWay = !startWorkOver(pid);
        QElapsedTimer signalled;
        signalled.start();
        ::kill(pid_t(pid), SIGTERM);
        if (program.waitForFinished(120000)) {
            quit.seconds = double(signalled.nsecsElapsed()) / 1e9;
            quit.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        }
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    return quit;
}

void BM_QuitAfterSigterm(benchmark::State &state)
{
    constexpr int kRounds = 5;
    const std::vector<std::pair<std::string, double>> moments{
        {"at_map", 0.0}, {"map_0.5s", 0.5}, {"map_1s", 1.0}, {"map_2s", 2.0}};
    const QString hub = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
                            .dir()
                            .filePath(QStringLiteral("tavrilo-hub"));
    MappedWindows display;
    if (!display.watching()) {
        state.SkipWithError("no display to watch");
        return;
    }
    const QTemporaryDir home;
    const QString appID = QStringLiteral("quitbench-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRILO_APP_ID"), appID);
    environment.insert(QStringLiteral("TAVRILO_WORKSPACE_ROOT"), home.path());
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(folder), home.filePath(QString::fromLatin1(folder)));
    const SessionBus bus;
    bus.into(environment);
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, int> underWay;
    int failed = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (const auto &[name, delay] : moments) {
                const Quit quit = quitOnce(hub, environment, display, delay, false);
                if (quit.seconds < 0 || quit.status != 0) {
                    ++failed;
                    continue;
                }
                seconds[name].push_back(quit.seconds);
                underWay[name] += quit.workUnderWay ? 1 : 0;
            }
            const Quit quit = quitOnce(hub, environment, display, 0, true);
            if (quit.seconds < 0 || quit.status != 0) {
                ++failed;
                continue;
            }
            seconds["settled"].push_back(quit.seconds);
            underWay["settled"] += quit.workUnderWay ? 1 : 0;
        }
    }
    QDir(QStringLiteral("/tmp/tavrilo/") + appID).removeRecursively();
    if (seconds["settled"].empty()) {
        state.SkipWithError("no settled quit to compare with");
        return;
    }
    const double baseline = median(seconds["settled"]);
    for (const auto &[name, values] : seconds) {
        state.counters[name + "_median_s"] = median(values);
        state.counters[name + "_max_s"] = *std::max_element(values.begin(), values.end());
        state.counters[name + "_with_work_under_way"] = underWay[name];
        state.counters[name + "_ratio_to_settled"] = median(values) / baseline;
    }
    state.counters["quits_failed"] = failed;
    double load = 0;
    if (::getloadavg(&load, 1) == 1)
        state.counters["load_average_1min"] = load;
}
BENCHMARK(BM_QuitAfterSigterm)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return benchmain::run(argc, argv);
}
