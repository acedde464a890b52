// How much folding a recorded-style event stream into the projection costs beside reading its
// payload values as JSON alone, which every consumer of the stream pays anyway.
#include "BenchMain.h"
#include "core/Json.h"
#include "core/WorkspaceEvent.h"
#include "live/EventProjection.h"
#include "live/ReadPayload.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace
{
// The stream is cut to exactly this many events, and printRatios divides by it to turn a run's
// time into events per second.
constexpr int kEvents = 10000;

// Index 0 sends the opening metadata event, and index 2 sends every event of BM_LongToolInput.
const QStringList kAgents{QStringLiteral("tavrilo_liaison"), QStringLiteral("tavrilo_architect"),
                          QStringLiteral("tavrilo_builder"), QStringLiteral("tavrilo_reviewer")};

// The pool mixes plain words with non-ASCII text, a character outside the Basic Multilingual
// Plane, a word wrapped in quotes and a digit string, so that readers meet escapes, surrogate
// pairs and number-like text.
const QStringList kWords{QStringLiteral("the"),
                         QStringLiteral("build"),
                         QStringLiteral("passes"),
                         QStringLiteral("now"),
                         QStringLiteral("r\u00e9sum\u00e9"),
                         QStringLiteral("checking"),
                         QStringLiteral("src/app"),
                         QStringLiteral("\u2014"),
                         QStringLiteral("tests"),
                         QStringLiteral("\U0001F680"),
                         QStringLiteral("\"quoted\""),
                         QStringLiteral("42")};

// Builds one event with fixed identity fields and adds four keys to the given payload. The "ts"
// value carries seq modulo 1000 as a zero-padded three-digit fraction, so seq 1234 gives ".234Z"
// and seq 7 gives ".007Z".
WorkspaceEvent frameEvent(int seq, const char *kind, const QString &agent, EventPayload payload)
{
    WorkspaceEvent e;
    e.id = QStringLiteral("frame:%1").arg(seq);
    e.timestamp = QStringLiteral("2026-12-10T12:00:00Z");
    e.appID = QStringLiteral("app");
    e.tenantID = QStringLiteral("tenant");
    e.kind = QString::fromLatin1(kind);
    payload.insert(QStringLiteral("turnId"), QStringLiteral("turn-1"));
    payload.insert(QStringLiteral("sessionId"), QStringLiteral("prj-0123456789abcdef"));
    payload.insert(QStringLiteral("agent"), agent);
    payload.insert(QStringLiteral("ts"),
                   QStringLiteral("2026-12-10T12:00:00.%1Z").arg(seq % 1000, 3, 10, QLatin1Char('0')));
    e.payload = std::move(payload);
    return e;
}

// A turn as the platform streams it: mostly answer text and tool input deltas, with usage
// reports, positions and tool starts and ends in between.
QList<WorkspaceEvent> recordedStream()
{
    // A fixed seed makes every run build the same stream, so timings from different runs stay
    // comparable.
    QRandomGenerator random(8);
    QList<WorkspaceEvent> events;
    events.append(
        frameEvent(0, "metadata", kAgents[0], {{QStringLiteral("teamBundle"), QStringLiteral("tavrilo-team")}}));
    std::map<QString, int> openTools; // agent -> index of its running call, -1 when none
    int toolSerial = 0;
    while (events.size() < kEvents) {
        // seq is the index the next event will take; branches that append two events give the
        // second one seq + 1.
        const int seq = int(events.size());
        const QString agent = kAgents[random.bounded(int(kAgents.size()))];
        // The roll out of 100 splits events into 45% text (0–44), 30% tool input (45–74), 15%
        // usage (75–89) and 10% positions (90–99).
        const int roll = random.bounded(100);
        if (roll < 45) {
            QString text;
            // bounded(2, 8) excludes its upper end, so a text event holds 2 to 7 words, each
            // followed by a space.
            for (int w = random.bounded(2, 8); w > 0; --w)
                text += kWords[random.bounded(int(kWords.size()))] + QLatin1Char(' ');
            events.append(frameEvent(seq, "text", agent, {{QStringLiteral("text"), text}}));
        } else if (roll < 75) {
            auto open = openTools.find(agent);
            // An agent with no running call starts one. One start in ten is the approval tool, and
            // the first delta opens a JSON object whose "brief" string the later chunks continue.
            if (open == openTools.end() || open->second < 0) {
                const bool approval = random.bounded(10) == 0;
                openTools[agent] = 0;
                events.append(frameEvent(seq, "tool_start", agent,
                                         {{QStringLiteral("id"), QStringLiteral("tooluse-%1").arg(++toolSerial)},
                                          {QStringLiteral("tool"), approval ? QStringLiteral("approve_brief")
                                                                            : QStringLiteral("project_write")},
                                          {QStringLiteral("index"), QStringLiteral("0")}}));
                events.append(
                    frameEvent(seq + 1, "tool_delta", agent,
                               {{QStringLiteral("inputDelta"), QStringLiteral("{\"path\":\"src/a.ts\",\"brief\":\"")},
                                {QStringLiteral("index"), QStringLiteral("0")}}));
            } else if (random.bounded(12) == 0) {
                events.append(frameEvent(seq, "tool_delta", agent,
                                         {{QStringLiteral("inputDelta"), QStringLiteral("\"}")},
                                          {QStringLiteral("index"), QStringLiteral("0")}}));
                events.append(frameEvent(seq + 1, "tool_end", agent, {{QStringLiteral("index"), QStringLiteral("0")}}));
                // Marking -1 makes this agent's next tool roll start a new call rather than extend
                // the closed one.
                open->second = -1;
            } else {
                QString chunk;
                for (int w = random.bounded(3, 12); w > 0; --w)
                    chunk += kWords[random.bounded(int(kWords.size()))].toHtmlEscaped().remove(QLatin1Char('"')) +
                             QLatin1Char(' ');
                events.append(frameEvent(
                    seq, "tool_delta", agent,
                    {{QStringLiteral("inputDelta"), chunk}, {QStringLiteral("index"), QStringLiteral("0")}}));
            }
        } else if (roll < 90) {
            // The total is the sum of the two counts, and the cost amount scales with output
            // tokens, so out = 400 gives 0.006.
            const int in = random.bounded(100, 5000);
            const int out = random.bounded(10, 800);
            events.append(
                frameEvent(seq, "usage", agent,
                           {{QStringLiteral("inputTokens"), QString::number(in)},
                            {QStringLiteral("outputTokens"), QString::number(out)},
                            {QStringLiteral("totalTokens"), QString::number(in + out)},
                            {QStringLiteral("latencyMs"), QString::number(random.bounded(200, 4000))},
                            {QStringLiteral("cost"),
                             QStringLiteral(R"({"status":"estimated_list_price","amount":%1,"currency":"USD"})")
                                 .arg(out * 1.5e-5)}}));
        } else {
            // The confidence is "0." followed by two digits from 10 to 98, for example 0.37, so
            // the value stays a valid JSON number.
            events.append(
                frameEvent(seq, "position", agent,
                           {{QStringLiteral("input"),
                             QStringLiteral(R"({"position":"Ship the login page after review %1","confidence":0.%2,)"
                                            R"("depends_on":["tavrilo_reviewer"],"conflicts_with":[]})")
                                 .arg(seq)
                                 .arg(random.bounded(10, 99))}}));
        }
    }
    // Branches that append two events can push the size to kEvents + 1. Trimming keeps every
    // benchmark on the same count.
    events.resize(kEvents);
    return events;
}

const QList<WorkspaceEvent> &stream()
{
    // The stream is built once on first use and shared by every benchmark. readEveryValue calls
    // stream() before its timed loop, so building it is never timed.
    static const QList<WorkspaceEvent> events = recordedStream();
    return events;
}

// Runs `read` over every payload value of the stream.
template <typename Read> void readEveryValue(benchmark::State &state, Read read)
{
    const auto &events = stream();
    for (auto _ : state) {
        size_t parsed = 0;
        for (const auto &event : events)
            for (auto it = event.payload.cbegin(); it != event.payload.cend(); ++it)
                parsed += read(it.value()).has_value();
        benchmark::DoNotOptimize(parsed);
    }
    // Items are counted per event, not per value, so this rate lines up with the projection's,
    // which also counts events.
    state.SetItemsProcessed(state.iterations() * events.size());
}

// The floor: every payload value read as JSON, nothing else.
void BM_ParsePayloadsAlone(benchmark::State &state)
{
    // The conversion of each value to UTF-8 is timed along with the parse, since the parser takes
    // bytes.
    readEveryValue(state, [](const QString &value) { return json::tryParse(value.toUtf8()); });
}
BENCHMARK(BM_ParsePayloadsAlone)->Unit(benchmark::kMillisecond);

// The projection's own reader over every value: plain text skips the parser.
void BM_ReadPayloadsAlone(benchmark::State &state)
{
    readEveryValue(state, [](const QString &value) { return ReadPayload::readFragment(value); });
}
BENCHMARK(BM_ReadPayloadsAlone)->Unit(benchmark::kMillisecond);

// Folds `events` into a fresh projection on every iteration.
void projectEvery(benchmark::State &state, const QList<WorkspaceEvent> &events)
{
    for (auto _ : state) {
        // A fresh projection on each iteration means every pass starts from empty state. Reusing
        // one would fold each pass into the previous pass's responses and tool calls.
        EventProjection projection;
        for (const auto &event : events)
            projection.consume(event);
        // Reading both sizes keeps the folding observable, so it cannot be optimized away.
        benchmark::DoNotOptimize(projection.responses.size());
        benchmark::DoNotOptimize(projection.toolCalls.size());
    }
    state.SetItemsProcessed(state.iterations() * events.size());
}

void BM_ProjectStream(benchmark::State &state)
{
    projectEvery(state, stream());
}
BENCHMARK(BM_ProjectStream)->Unit(benchmark::kMillisecond);

// One tool input streamed up to its cap in small pieces: linear in its length for a tool whose
// input is never parsed (0), for an approval (1), and for an approval whose every piece ends in a
// brace inside its one long string (2), which a test of the last byte alone would parse each time.
void BM_LongToolInput(benchmark::State &state)
{
    // Argument 0 picks the tool whose input is never parsed; arguments 1 and 2 both pick the
    // approval tool.
    const QString tool = state.range(0) ? QStringLiteral("approve_brief") : QStringLiteral("project_write");
    QList<WorkspaceEvent> events;
    events.append(frameEvent(0, "tool_start", kAgents[2],
                             {{QStringLiteral("id"), QStringLiteral("t")}, {QStringLiteral("tool"), tool}}));
    // This delta opens the "brief" string. None of the following pieces closes it, so the input
    // never becomes complete JSON.
    events.append(
        frameEvent(1, "tool_delta", kAgents[2], {{QStringLiteral("inputDelta"), QStringLiteral("{\"brief\":\"")}}));
    // Each piece is 32 characters. With argument 2 its last character is a brace, so every one of
    // the 4096 pieces makes the input end in '}' while still inside the string.
    const QString piece = QString(31, QLatin1Char('x')) + (state.range(0) == 2 ? QLatin1Char('}') : QLatin1Char('x'));
    for (int i = 0; i < 4096; ++i)
        events.append(frameEvent(2 + i, "tool_delta", kAgents[2], {{QStringLiteral("inputDelta"), piece}}));
    projectEvery(state, events);
}
BENCHMARK(BM_LongToolInput)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the projection's cost as a multiple of the bare parse.
class ProjectionRatios : public benchmain::RatioReporter
{
    void printRatios() override
    {
        const double parse = seconds("BM_ParsePayloadsAlone");
        const double read = seconds("BM_ReadPayloadsAlone");
        const double project = seconds("BM_ProjectStream");
        // If either benchmark did not run, for instance because a filter excluded it, there is
        // nothing to divide, so no ratios are printed.
        if (parse <= 0 || project <= 0)
            return;
        // The ratio is the projection's time over the bare parse's, so 6 ms against 2 ms prints
        // 3.00, which is at the goal.
        std::printf("events per second: projection %.0f, bare parse %.0f; projection / bare parse = %.2f (goal <= 3)\n",
                    kEvents / project, kEvents / parse, project / parse);
        // The reader benchmark is optional for this line: its ratio is printed only when it ran.
        if (read > 0)
            std::printf("projection / its own payload reader over every value = %.2f\n", project / read);
    }
};
} // namespace

int main(int argc, char **argv)
{
    ProjectionRatios reporter;
    // Passing the reporter makes the ratio lines follow the usual benchmark table.
    return benchmain::run(argc, argv, &reporter);
}
