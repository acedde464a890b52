// Frames a second the window takes off the realtime connection: a burst of session frames lands in
// the connection's inbox at once, and the subscription, frame intake (journal included) and the merge
// take them with the whole root view bound and shown; beside the same model with no view bound (the
// headless export's case) in the same run. Two streams: small streamed text, and position and gate
// updates (positions replaced, approvals opened and resolved, tool calls started and ended).
// Under a display, like the working screen's benchmark:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/frame_intake_bench
#include "BenchMain.h"
#include "BenchModel.h"
#include "BenchWindow.h"

#include "cloud/RealtimeProtocol.h"
#include "cloud/RealtimeSubscription.h"
#include "core/HubError.h"
#include "live/NativePresence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
// Within the connection's inbox, so that the burst is taken whole.
constexpr int kBurst = 4000;
const QString kSession = QStringLiteral("prj-bench-frames");

// The platform's side of the socket: acknowledges the subscription and lets the benchmark put
// messages straight into the inbox, as the WebSocket does when they arrive.
class BurstSocket : public RealtimeSocket
{
public:
    void open(const QUrl &, const QStringList &) override {}
    void sendText(const QByteArray &utf8) override
    {
        const std::string type = json::parse(utf8).value("type", "");
        if (type == "connection_init")
            m_inbox.push({R"({"type":"connection_ack"})"});
        else if (type == "start")
            m_inbox.push({R"({"type":"start_ack"})"});
    }
    void cancel(int) override { m_inbox.fail(std::make_exception_ptr(CancelledError())); }
    bool push(QByteArray bytes) { return m_inbox.push({std::move(bytes)}); }
};

enum class Stream { text, positionsAndGates };

Json frameAt(Stream stream, int seq)
{
    static const QStringList &roles = NativePresence::roles();
    const std::string agent = json::toStd(roles.at(seq % 4));
    Json frame{{"v", 1},        {"ts", "2026-12-10T12:00:00Z"},       {"turnId", "turn-1"},
               {"seq", seq},    {"sessionId", json::toStd(kSession)}, {"tenantId", json::toStd(sessiontest::kTenant)},
               {"agent", agent}};
    if (stream == Stream::text) {
        frame["kind"] = "text";
        frame["payload"] = {{"text", "word" + std::to_string(seq) + " "}};
        return frame;
    }
    // A position per specialist, an approval opened and one resolved, a tool call started and ended.
    const std::string gate = "gate-" + std::to_string(seq / 5);
    switch (seq % 5) {
    case 0:
    case 1:
        frame["kind"] = "position";
        frame["payload"] = {{"position", "Claim " + std::to_string(seq)},
                            {"confidence", 0.8},
                            {"depends_on", {"schema"}},
                            {"conflicts_with", Json::array()}};
        break;
    case 2:
        frame["kind"] = "tool_start";
        frame["payload"] = {
            {"id", gate}, {"name", "approve_brief"}, {"input", {{"brief", "Ship step " + std::to_string(seq)}}}};
        break;
    case 3:
        frame["kind"] = "tool_start";
        frame["payload"] = {{"id", "call-" + std::to_string(seq)}, {"name", "project_read"}, {"index", seq % 3}};
        break;
    default:
        frame["kind"] = "tool_end";
        frame["payload"] = {{"id", "gate-" + std::to_string(seq / 5 - 2)}};
        break;
    }
    return frame;
}

QByteArray dataMessage(Json frame)
{
    return json::dump(Json{{"type", "data"}, {"id", "SUB"}, {"payload", {{"data", {{"onSessionFrame", frame}}}}}});
}

// A model signed in to a workspace of its own (journal included) with a session running.
std::unique_ptr<HubModel> sessionModel()
{
    auto model = benchmodel::liveModel();
    HubConfiguration configuration(
        HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("hub-bench-frames")}});
    configuration.tenantID = sessiontest::kTenant;
    model->setConfiguration(configuration);
    model->setIdentityToken(sessiontest::identityToken());
    model->setLog(std::make_shared<WorkspaceLog>(configuration));
    model->setSessionID(kSession);
    model->setActiveSessionID(kSession);
    // No working-tree read at a turn's end.
    model->setChangesShuttingDown(true);
    return model;
}

// The model, the root view shown in a window or nothing bound, and a subscription delivering to the
// model's frame intake, in batches or (the way frames were taken before batches) one at a time.
class Rig
{
public:
    Rig(bool shown, bool batched, benchmark::State &state) : m_model(sessionModel())
    {
        if (shown && !show(state))
            return;
        RealtimeSubscription::Options options;
        options.socketFactory = [this] { return m_socket = std::make_shared<BurstSocket>(); };
        m_subscription = std::make_unique<RealtimeSubscription>(options);
        QCoro::waitFor(m_subscription->connect(
            *m_model->configuration(), *m_model->identityToken(), kSession,
            [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
            [this, m = m_model.get()](Json frame, CancelToken cancel) -> QCoro::Task<void> {
                const qint64 seq = frame.value("seq", qint64(0));
                co_await m->receiveFrame(std::move(frame), std::move(cancel));
                m_handled.push_back(seq);
                if (qsizetype(m_handled.size()) == m_expected)
                    m_done.quit();
            },
            batched ? m_model->frameBatches() : RealtimeSubscription::BatchScope()));
        // The view hears of a frame when the model announces what it changed: at the end of its batch.
        QObject::connect(m_model.get(), &HubModel::heldChangesAnnounced, m_model.get(), [this] { announce(); });
    }

    ~Rig()
    {
        if (m_subscription)
            m_subscription->disconnect();
        QDir(m_model->log()->directory()).removeRecursively();
    }

    bool ready() const { return bool(m_subscription); }

    // Puts every message in the inbox at once; returns the frames a second taken.
    double burst(std::vector<QByteArray> messages)
    {
        m_expected = qsizetype(messages.size());
        QElapsedTimer clock;
        clock.start();
        for (QByteArray &message : messages)
            m_socket->push(std::move(message));
        wait();
        return double(messages.size()) / (double(clock.nsecsElapsed()) / 1e9);
    }

    // Puts the messages in the inbox at `perSecond`, a few each millisecond as a busy platform
    // sends them; returns the times in milliseconds from each message's arrival to the model's
    // announcement of its frame.
    std::vector<double> stream(std::vector<QByteArray> messages, int perSecond)
    {
        m_expected = qsizetype(messages.size());
        m_arrivedAt.assign(messages.size() + 1, 0);
        QElapsedTimer clock;
        m_clock = &clock;
        clock.start();
        std::size_t next = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            const auto due = std::min(messages.size(), std::size_t(double(clock.nsecsElapsed()) * perSecond / 1e9));
            for (; next < due; ++next) {
                m_arrivedAt[next + 1] = clock.nsecsElapsed();
                m_socket->push(std::move(messages[next]));
            }
            if (next == messages.size())
                pace.stop();
        });
        pace.start(1);
        wait();
        m_clock = nullptr;
        return std::move(m_lags);
    }

    HubModel &model() { return *m_model; }
    qint64 reconnects() const { return m_subscription->counters().reconnects; }
    int drawn() const { return m_drawn; }
    int announcements() const { return m_announcements; }
    qsizetype handled() const { return qsizetype(m_handled.size()); }

private:
    bool show(benchmark::State &state)
    {
        m_root = std::make_unique<benchmodel::RootWindow>(*m_model, QSize(1440, 900));
        if (!m_root->made(state))
            return false;
        QObject::connect(&m_root->window(), &QQuickWindow::frameSwapped, &m_root->window(), [this] { ++m_drawn; });
        // The first frames and the shaders, before the frames.
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        return true;
    }

    void wait()
    {
        QTimer::singleShot(600000, &m_done, &QEventLoop::quit);
        m_done.exec();
    }

    void announce()
    {
        ++m_announcements;
        if (m_clock)
            for (; m_announced < m_handled.size(); ++m_announced)
                m_lags.push_back(double(m_clock->nsecsElapsed() - m_arrivedAt.at(m_handled[m_announced])) / 1e6);
        m_announced = m_handled.size();
    }

    std::unique_ptr<HubModel> m_model;
    std::unique_ptr<benchmodel::RootWindow> m_root;
    std::shared_ptr<BurstSocket> m_socket;
    std::unique_ptr<RealtimeSubscription> m_subscription;
    QEventLoop m_done;
    qsizetype m_expected = 0;
    std::vector<qint64> m_handled;
    std::size_t m_announced = 0;
    std::vector<qint64> m_arrivedAt;
    std::vector<double> m_lags;
    const QElapsedTimer *m_clock = nullptr;
    int m_drawn = 0;
    int m_announcements = 0;
};

std::vector<QByteArray> messagesOf(Stream stream, int count)
{
    std::vector<QByteArray> messages;
    messages.reserve(count);
    for (int seq = 1; seq <= count; ++seq)
        messages.push_back(dataMessage(frameAt(stream, seq)));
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
            Rig rig(shown, batches, state);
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

// A platform streaming 2,000 small frames a second for three seconds at the shown window: how long
// after its arrival each frame is announced to the view.
void BM_SteadyStreamLag(benchmark::State &state)
{
    constexpr int kRate = 2000;
    std::vector<double> lags;
    qint64 reconnects = 0;
    int announcements = 0;
    int drawn = 0;
    for (auto _ : state) {
        Rig rig(true, true, state);
        if (!rig.ready())
            return;
        const int drawnBefore = rig.drawn();
        lags = rig.stream(messagesOf(Stream::text, kRate * 3), kRate);
        reconnects = rig.reconnects();
        announcements = rig.announcements();
        drawn = rig.drawn() - drawnBefore;
    }
    // How often the view heard of new frames, and how often the window drew, a second.
    state.counters["announcements_per_s"] = announcements / 3.0;
    state.counters["screen_frames_per_s"] = drawn / 3.0;
    state.counters["frames_per_s"] = kRate;
    state.counters["lag_p50_ms"] = benchmodel::percentile(lags, 0.5);
    state.counters["lag_p99_ms"] = benchmodel::percentile(lags, 0.99);
    state.counters["lag_max_ms"] = benchmodel::percentile(lags, 1.0);
    state.counters["reconnects"] = double(reconnects);
}

// Tool calls starting and ending (each frame one start or one end) while many others keep running:
// frames a second with the root view shown, twenty calls running against twenty thousand.
void BM_ToolCallsWhileManyRun(benchmark::State &state)
{
    const auto rate = [&](int running) {
        Rig rig(true, true, state);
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
            messages.push_back(dataMessage(std::move(frame)));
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
BENCHMARK(BM_SteadyStreamLag)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCallsWhileManyRun)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
