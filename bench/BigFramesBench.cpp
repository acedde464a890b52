// Frames as large as the platform may send, through the realtime intake into the shown root view:
// a text frame just under the 16 MiB message limit, one frame of 100,000 positions, one of 100,000
// release results, and 200 page requests arriving together. Reports, for each, the longest time the
// window could not answer (a click waited that long: the event loop ran nothing else), the time from
// the arrival to the frame that shows it, and the resident memory before, at its height and once the
// turn has ended. The baseline, in the same run, is the same window taking one small frame of the
// same kind; after the huge text frame a turn goes on streaming words, and the longest wait then is
// set against the same stream without it.
// Under a display, like the other window benchmarks:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/big_frames_bench
#include "BenchMain.h"
#include "FrameRig.h"

#include "core/FreedMemory.h"
#include "platform/GuiApplicationSetup.h"
#include "ui/gates/NativeJournalPresentation.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using benchmodel::FrameRig;
using benchmodel::StallProbe;

// Resident memory of this process in MiB.
double residentMiB()
{
    return benchmodel::procMiB(QStringLiteral("/proc/self/status"), "VmRSS:");
}

std::string builder()
{
    return json::toStd(NativePresence::roles().at(0));
}

// About `bytes` of streamed text, words with a letter past ASCII now and then; `clusters` is how many
// user-perceived characters it holds.
std::string hugeText(std::size_t bytes, qsizetype &clusters)
{
    const std::string word = "parser ";        // 7 characters
    const std::string accented = "r\xC3\xA9sum\xC3\xA9 "; // "résumé ", 7 characters in 9 bytes
    std::string text;
    text.reserve(bytes + 16);
    clusters = 0;
    for (int i = 0; text.size() < bytes; ++i) {
        text += i % 10 == 9 ? accented : word;
        clusters += 7;
    }
    return text;
}

Json positions(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"owner", "owner-" + std::to_string(i)},
                        {"position", "The schema keeps column " + std::to_string(i)},
                        {"confidence", 0.75},
                        {"depends_on", {"schema"}},
                        {"conflicts_with", Json::array()}});
    return Json{{"reconciliation", std::move(list)}};
}

Json releaseResults(int count)
{
    Json list = Json::array();
    const QStringList &labels = EventProjection::releaseLabels();
    for (int i = 0; i < count; ++i)
        list.push_back({{"evaluator", json::toStd(labels.at(i % labels.size()))},
                        {"label", i % 7 == 0 ? "FAIL" : "PASS"},
                        {"value", 0.5},
                        {"explanation", "Evaluation " + std::to_string(i) + " of the release."}});
    return Json{{"results", std::move(list)}, {"released", false}};
}

Json pageRequest(int i)
{
    return {{"method", "elicitation/create"},
            {"requestId", "req-url-" + std::to_string(i)},
            {"params",
             {{"mode", "url"},
              {"message", "Confirm the deployment " + std::to_string(i)},
              {"url", "https://127.0.0.1:9/consent-" + std::to_string(i)}}}};
}

struct Taken
{
    double stallMs = 0;   // the longest the event loop ran nothing else, from arrival to the frame shown
    double shownMs = 0;   // from the arrival of the last message to the frame that shows it
    double beforeMiB = 0; // resident before the frames arrived
    double peakMiB = 0;   // resident once they are shown
    double endedMiB = 0;  // resident a second after the turn's end was shown
};

// Ends the turn with frame `seq`: the resident memory a second after the end was shown.
double endTheTurn(FrameRig &rig, int seq)
{
    rig.burst({benchmodel::dataMessage(benchmodel::sessionFrame(seq, builder(), "done", Json::object()))});
    rig.untilShown();
    benchmodel::runFor(1000);
    return residentMiB();
}

// Takes `frames` (numbered from 2: frame 1 is the turn's first word, sent before to start the
// turn) into a shown window, then ends the turn unless told not to.
Taken take(FrameRig &rig, const std::vector<Json> &frames, bool endTurn = true)
{
    rig.burst({benchmodel::dataMessage(benchmodel::sessionFrame(1, builder(), "text", {{"text", "Starting "}}))});
    rig.untilShown();
    benchmodel::runFor(300);
    Taken taken;
    // What earlier windows of the run freed goes back first, as a turn's end gives it back: the
    // figures before and after then count only this window's.
    freedmemory::giveBack();
    taken.beforeMiB = residentMiB();
    // Each frame in one message when it fits, else in chunks.
    std::vector<std::vector<QByteArray>> messages;
    for (const Json &frame : frames) {
        QByteArray message = benchmodel::dataMessage(frame);
        if (message.size() <= realtime::kMaxMessageBytes)
            messages.push_back({std::move(message)});
        else
            messages.push_back(benchmodel::chunkMessages(frame, "chunked-" + std::to_string(messages.size())));
    }
    StallProbe probe;
    probe.start();
    rig.burstOfFrames(std::move(messages));
    rig.untilShown();
    taken.stallMs = probe.longestMs();
    const std::vector<double> shown = rig.shownLags();
    taken.shownMs = shown.empty() ? 0 : shown.back();
    taken.peakMiB = residentMiB();
    if (endTurn)
        taken.endedMiB = endTheTurn(rig, int(frames.size()) + 2);
    return taken;
}

void report(benchmark::State &state, const Taken &subject, const Taken &baseline)
{
    state.counters["stall_ms"] = subject.stallMs;
    state.counters["shown_ms"] = subject.shownMs;
    state.counters["before_mib"] = subject.beforeMiB;
    state.counters["peak_mib"] = subject.peakMiB - subject.beforeMiB;
    state.counters["kept_mib"] = subject.endedMiB - subject.beforeMiB;
    state.counters["small_stall_ms"] = baseline.stallMs;
    state.counters["small_shown_ms"] = baseline.shownMs;
}

// One large frame against one small frame of the same kind, each in a fresh window.
void largeAgainstSmall(benchmark::State &state, const char *kind, const Json &large, const Json &small)
{
    Taken subject;
    Taken baseline;
    for (auto _ : state) {
        {
            FrameRig rig(true, true, state);
            if (!rig.ready())
                return;
            baseline = take(rig, {benchmodel::sessionFrame(2, builder(), kind, small)});
        }
        FrameRig rig(true, true, state);
        subject = take(rig, {benchmodel::sessionFrame(2, builder(), kind, large)});
    }
    report(state, subject, baseline);
}

void BM_ManyPositions(benchmark::State &state)
{
    largeAgainstSmall(state, "position", positions(100000), positions(1));
}
BENCHMARK(BM_ManyPositions)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ManyReleaseResults(benchmark::State &state)
{
    largeAgainstSmall(state, "check_release", releaseResults(100000), releaseResults(1));
}
BENCHMARK(BM_ManyReleaseResults)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two hundred page requests in one burst, against one; the browser engine started before either.
void BM_PageRequests(benchmark::State &state)
{
    Taken subject;
    Taken baseline;
    const auto requests = [](int count) {
        std::vector<Json> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(benchmodel::sessionFrame(i + 2, builder(), "elicitation", pageRequest(i)));
        return frames;
    };
    for (auto _ : state) {
        {
            // The engine's first start, which neither measurement should pay.
            FrameRig rig(true, true, state);
            if (!rig.ready())
                return;
            take(rig, requests(1));
        }
        {
            FrameRig rig(true, true, state);
            if (!rig.ready())
                return;
            baseline = take(rig, requests(1));
        }
        FrameRig rig(true, true, state);
        subject = take(rig, requests(200));
    }
    report(state, subject, baseline);
}
BENCHMARK(BM_PageRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

// The model changing as a turn goes on without new events (the output rate moving every 20 ms for
// two seconds, as the presence reports do), each change one the window follows: the longest the
// window could not answer meanwhile.
double changesGoingOn(FrameRig &rig)
{
    StallProbe probe;
    probe.start();
    QTimer changes;
    int i = 0;
    QObject::connect(&changes, &QTimer::timeout, &changes, [&] {
        NativePresence presence = rig.model().presence();
        presence.velocity = float(30 + ++i % 20);
        rig.model().setPresence(presence);
    });
    changes.start(20);
    benchmodel::runFor(2000);
    changes.stop();
    rig.untilShown();
    return probe.longestMs();
}

// A text frame just under the 16 MiB limit (in chunks, as the platform sends it), then the turn goes
// on and ends; against a small text frame. The journal row must count the text right.
void BM_HugeTextFrame(benchmark::State &state)
{
    qsizetype clusters = 0;
    const std::string text = hugeText(15'900'000, clusters);
    Taken subject;
    Taken baseline;
    double subjectAfter = 0;
    double baselineAfter = 0;
    for (auto _ : state) {
        {
            FrameRig rig(true, true, state);
            if (!rig.ready())
                return;
            baseline = take(rig, {benchmodel::sessionFrame(2, builder(), "text", {{"text", "A few words "}})}, false);
            baselineAfter = changesGoingOn(rig);
        }
        // The benchmark's own copy of the frame lives until the end is measured, as the memory
        // before counts it.
        const std::vector<Json> frames{benchmodel::sessionFrame(2, builder(), "text", {{"text", text}})};
        FrameRig rig(true, true, state);
        subject = take(rig, frames, false);
        const JournalBlock journal = NativeJournalPresentation::block(rig.model().events());
        const QString expected =
            QStringLiteral("Text update · %1 · %2 characters").arg(NativePresence::roles().at(0)).arg(clusters);
        if (journal.rows.isEmpty() || journal.rows.front().detail != expected) {
            const QString said = journal.rows.isEmpty() ? QString() : journal.rows.front().detail;
            state.SkipWithError(qPrintable(QStringLiteral("the journal row says \"%1\", not \"%2\"").arg(said, expected)));
            return;
        }
        subjectAfter = changesGoingOn(rig);
        // The text stays among the last events kept; what of it the window keeps once the turn ends.
        subject.endedMiB = endTheTurn(rig, 3);
    }
    report(state, subject, baseline);
    // A click while the turn goes on, with the text in the journal and with a small one.
    state.counters["after_stall_ms"] = subjectAfter;
    state.counters["small_after_stall_ms"] = baselineAfter;
}
BENCHMARK(BM_HugeTextFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // The allocator as the hub sets it up.
    freedmemory::returnLargeBlocks();
    // Page requests on screen start the browser engine, which is set up as the window sets it up.
    benchmodel::quietBrowserEngine();
    GuiApplicationSetup::prepare({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
