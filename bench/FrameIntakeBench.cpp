// Frames a second the window takes off the realtime connection: a burst of session frames lands in
// the connection's inbox at once, and the subscription, frame intake (journal included) and the merge
// take them with the whole root view bound and shown; beside the same model with no view bound (the
// headless export's case) in the same run. Two streams: small streamed text, and position and gate
// updates (positions replaced, approvals opened and resolved, tool calls started and ended).
// Under a display, like the working screen's benchmark:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/frame_intake_bench
#include "BenchMain.h"
#include "FrameRig.h"
#include "platform/SceneGraphChoice.h"
#include "platform/TextAntialiasing.h"
#include "session/ToolTarget.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <vector>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using benchmodel::FrameRig;

// Within the connection's inbox, so that the burst is taken whole.
constexpr int kBurst = 4000;

enum class Stream { text, positionsAndGates };

Json frameAt(Stream stream, int seq)
{
    static const QStringList &roles = NativePresence::roles();
    const std::string agent = json::toStd(roles.at(seq % 4));
    if (stream == Stream::text)
        return benchmodel::sessionFrame(seq, agent, "text", {{"text", "word" + std::to_string(seq) + " "}});
    // A position per specialist, an approval opened and one resolved, a tool call started and ended.
    const std::string gate = "gate-" + std::to_string(seq / 5);
    switch (seq % 5) {
    case 0:
    case 1:
        return benchmodel::sessionFrame(seq, agent, "position",
                                        {{"position", "Claim " + std::to_string(seq)},
                                         {"confidence", 0.8},
                                         {"depends_on", {"schema"}},
                                         {"conflicts_with", Json::array()}});
    case 2:
        return benchmodel::sessionFrame(
            seq, agent, "tool_start",
            {{"id", gate}, {"name", "approve_brief"}, {"input", {{"brief", "Ship step " + std::to_string(seq)}}}});
    case 3:
        return benchmodel::sessionFrame(
            seq, agent, "tool_start",
            {{"id", "call-" + std::to_string(seq)}, {"name", "project_read"}, {"index", seq % 3}});
    default:
        return benchmodel::sessionFrame(seq, agent, "tool_end", {{"id", "gate-" + std::to_string(seq / 5 - 2)}});
    }
}

std::vector<QByteArray> messagesOf(Stream stream, int count)
{
    std::vector<QByteArray> messages;
    messages.reserve(count);
    for (int seq = 1; seq <= count; ++seq)
        messages.push_back(benchmodel::dataMessage(frameAt(stream, seq)));
    return messages;
}

// Frames a second of a burst: no view bound, the view shown with batches, and the view shown with
// the frames taken one at a time (the baseline of the batches).
void burstOf(benchmark::State &state, Stream stream)
{
    double bare = 0;
    double batched = 0;
    double single = 0;
    int drawn = 0;
    for (auto _ : state) {
        const auto take = [&](bool shown, bool batches, int *screenFrames) {
            FrameRig rig(shown, batches, state);
            if (!rig.ready())
                return 0.0;
            const int before = rig.drawn();
            const double rate = rig.burst(messagesOf(stream, kBurst));
            if (rig.handled() != kBurst || rig.reconnects() != 0)
                state.SkipWithError("the burst was not taken whole");
            if (screenFrames)
                *screenFrames = rig.drawn() - before;
            return rate;
        };
        bare = take(false, true, nullptr);
        batched = take(true, true, &drawn);
        single = take(true, false, nullptr);
    }
    state.counters["bare_frames_per_s"] = bare;
    state.counters["shown_frames_per_s"] = batched;
    state.counters["shown_ratio_to_bare"] = bare > 0 ? batched / bare : 0;
    state.counters["one_at_a_time_frames_per_s"] = single;
    state.counters["batches_speedup"] = single > 0 ? batched / single : 0;
    // Screen frames drawn while the burst was taken: the window keeps drawing.
    state.counters["screen_frames"] = drawn;
}

void BM_SmallTextFrames(benchmark::State &state)
{
    burstOf(state, Stream::text);
}

void BM_PositionAndGateFrames(benchmark::State &state)
{
    burstOf(state, Stream::positionsAndGates);
}

// A platform streaming small frames at a steady rate (the argument: frames a second) for three
// seconds at the shown window: how long after its arrival each frame is announced to the view, and
// drawn on the screen. A frame's clock starts at its due time, when the platform sent it; the
// messages are read on a thread of their own, as the socket reads them (FrameRig::stream).
void BM_SteadyStreamLag(benchmark::State &state)
{
    const int rate = int(state.range(0));
    std::vector<double> announced;
    std::vector<double> shown;
    qint64 reconnects = 0;
    int announcements = 0;
    int drawn = 0;
    for (auto _ : state) {
        FrameRig rig(true, true, state);
        if (!rig.ready())
            return;
        const int drawnBefore = rig.drawn();
        rig.stream(messagesOf(Stream::text, rate * 3), rate);
        rig.untilShown();
        announced = rig.announcedLags();
        shown = rig.shownLags();
        reconnects = rig.reconnects();
        announcements = rig.announcements();
        drawn = rig.drawn() - drawnBefore;
    }
    // How often the view heard of new frames, and how often the window drew, a second.
    state.counters["announcements_per_s"] = announcements / 3.0;
    state.counters["screen_frames_per_s"] = drawn / 3.0;
    state.counters["frames_per_s"] = rate;
    state.counters["announced_p50_ms"] = benchmodel::percentile(announced, 0.5);
    state.counters["announced_p99_ms"] = benchmodel::percentile(announced, 0.99);
    // To the frame that shows it: the figure a user sees.
    state.counters["shown_p50_ms"] = benchmodel::percentile(shown, 0.5);
    state.counters["shown_p99_ms"] = benchmodel::percentile(shown, 0.99);
    state.counters["shown_max_ms"] = benchmodel::percentile(shown, 1.0);
    state.counters["reconnects"] = double(reconnects);
}

// Tool calls starting and ending (each frame one start or one end) while many others keep running:
// frames a second with the root view shown, twenty calls running against twenty thousand.
void BM_ToolCallsWhileManyRun(benchmark::State &state)
{
    const auto rate = [&](int running) {
        FrameRig rig(true, true, state);
        if (!rig.ready())
            return 0.0;
        ToolTargets calls;
        for (int i = 0; i < running; ++i) {
            const QString id = QStringLiteral("running-%1").arg(i, 6, 10, QLatin1Char('0'));
            calls.insert(id, ToolTarget{id, QStringLiteral("project_read"), QStringLiteral("tavrilo_builder"), i});
        }
        rig.model().setActiveTools(std::move(calls));
        std::vector<QByteArray> messages;
        for (int seq = 1; seq <= kBurst; ++seq) {
            Json frame = frameAt(Stream::text, seq);
            const std::string id = "call-" + std::to_string((seq + 1) / 2);
            frame["kind"] = seq % 2 ? "tool_start" : "tool_end";
            frame["payload"] = seq % 2 ? Json{{"id", id}, {"name", "project_search"}} : Json{{"id", id}};
            messages.push_back(benchmodel::dataMessage(frame));
        }
        const double framesPerSecond = rig.burst(std::move(messages));
        if (rig.handled() != kBurst || rig.model().activeTools().size() != running)
            state.SkipWithError("the burst was not taken whole");
        return framesPerSecond;
    };
    double few = 0;
    double many = 0;
    for (auto _ : state) {
        few = rate(20);
        many = rate(20000);
    }
    state.counters["20_running_frames_per_s"] = few;
    state.counters["20000_running_frames_per_s"] = many;
    state.counters["20000_to_20_ratio"] = few > 0 ? many / few : 0;
}

BENCHMARK(BM_SmallTextFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionAndGateFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyStreamLag)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCallsWhileManyRun)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    benchmodel::paceWindowsByTimer();
    // The window's text and scene graph as the hub draws them on this display: the text's mode is
    // put in the environment before any thread exists, as the hub's main does.
    textantialiasing::settle(textantialiasing::displayName(argc, argv));
    QGuiApplication application(argc, argv);
    scenegraphchoice::followDisplay();
    return benchmain::run(argc, argv);
}
