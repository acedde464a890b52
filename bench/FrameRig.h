#pragma once

// The realtime intake as the window benchmarks drive it: a model signed in to a workspace of its
// own (journal included) with a session running, the root view shown in a window or nothing bound,
// and a subscription whose socket lets the benchmark put messages straight into the inbox, as the
// WebSocket does when they arrive. Times are taken from a message's arrival to the model's
// announcement of its frame and to the first screen frame drawn after it; a probe on the event
// loop reports how long the window could not answer.
#include "BenchModel.h"
#include "BenchWindow.h"
#include "StallProbe.h"

#include "cloud/NativeFrameDecoder.h"
#include "cloud/RealtimeProtocol.h"
#include "cloud/RealtimeSubscription.h"
#include "core/HubError.h"
#include "live/NativePresence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace benchmodel
{
inline const QString kFrameSession = QStringLiteral("prj-bench-frames");

// The platform's side of the socket: acknowledges the subscription and takes messages from the
// benchmark.
class BurstSocket : public RealtimeSocket
{
public:
    void open(const QUrl &, const QStringList &) override {}
    void sendText(const QByteArray &utf8) override
    {
        const std::string type = json::parse(utf8).value("type", "");
        // A platform sends keep-alives while the hub works through what it sent; this one sends
        // nothing after a burst, so its silence limit is set past the slowest case's run (the frames
        // taken one at a time take minutes) rather than the five minutes a quiet platform gets.
        if (type == "connection_init")
            m_inbox.push({R"({"type":"connection_ack","payload":{"connectionTimeoutMs":3600000}})"});
        else if (type == "start")
            m_inbox.push({R"({"type":"start_ack"})"});
    }
    void cancel(int) override { m_inbox.fail(std::make_exception_ptr(CancelledError())); }
    bool push(QByteArray bytes) { return m_inbox.push({std::move(bytes)}); }
};

// A session frame of the benchmark's session: `kind` and `payload` from `agent`, number `seq`.
inline Json sessionFrame(int seq, const std::string &agent, const char *kind, Json payload)
{
    return Json{{"v", 1},
                {"ts", "2026-12-10T12:00:00Z"},
                {"turnId", "turn-1"},
                {"seq", seq},
                {"sessionId", json::toStd(kFrameSession)},
                {"tenantId", json::toStd(sessiontest::kTenant)},
                {"agent", agent},
                {"kind", kind},
                {"payload", std::move(payload)}};
}

// The realtime message that carries `frame`.
inline QByteArray dataMessage(const Json &frame)
{
    return json::dump(Json{{"type", "data"}, {"id", "SUB"}, {"payload", {{"data", {{"onSessionFrame", frame}}}}}});
}

// The "frame_chunk" messages that carry `frame` when it is too large for one message: its JSON text
// in slices of the decoder's size, each in Base64.
inline std::vector<QByteArray> chunkMessages(const Json &frame, const std::string &chunkID)
{
    const QByteArray text = json::dump(frame);
    const qsizetype slice = NativeFrameDecoder::kSliceBytes;
    const int total = int((text.size() + slice - 1) / slice);
    std::vector<QByteArray> messages;
    for (int index = 0; index < total; ++index) {
        // The frame's identity, with the slice as its payload.
        Json chunk = Json::object();
        for (const char *key : {"v", "ts", "turnId", "seq", "sessionId", "tenantId"})
            if (const auto it = frame.find(key); it != frame.end())
                chunk[key] = *it;
        chunk["kind"] = "frame_chunk";
        const QByteArray data = text.mid(index * slice, slice).toBase64();
        chunk["payload"] = {{"id", chunkID},
                            {"encoding", "base64"},
                            {"index", index},
                            {"total", total},
                            {"data", std::string(data.constData(), std::size_t(data.size()))}};
        messages.push_back(dataMessage(chunk));
    }
    return messages;
}

// A model signed in to a workspace of its own (journal included) with a session running.
inline std::unique_ptr<HubModel> frameModel()
{
    auto model = liveModel();
    HubConfiguration configuration(
        HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("hub-bench-frames")}});
    configuration.tenantID = sessiontest::kTenant;
    model->setConfiguration(configuration);
    model->setIdentityToken(sessiontest::identityToken());
    model->setLog(std::make_shared<WorkspaceLog>(configuration));
    model->setSessionID(kFrameSession);
    model->setActiveSessionID(kFrameSession);
    // No working-tree read at a turn's end.
    model->setChangesShuttingDown(true);
    return model;
}

// Runs the event loop for `ms` milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class FrameRig
{
public:
    // The root view shown in a window when `shown`, else no view; frames taken in batches when
    // `batched`, else one at a time (the way they were taken before batches).
    FrameRig(bool shown, bool batched, benchmark::State &state) : m_model(frameModel())
    {
        m_clock.start();
        if (shown && !show(state))
            return;
        RealtimeSubscription::Options options;
        options.socketFactory = [this] { return m_socket = std::make_shared<BurstSocket>(); };
        m_subscription = std::make_unique<RealtimeSubscription>(options);
        QCoro::waitFor(m_subscription->connect(
            *m_model->configuration(), *m_model->identityToken(), kFrameSession,
            [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
            [this, m = m_model.get()](Json frame, CancelToken cancel) -> QCoro::Task<void> {
                co_await m->receiveFrame(std::move(frame), std::move(cancel));
                ++m_handled;
            },
            batched ? m_model->frameBatches() : RealtimeSubscription::BatchScope()));
        // The view hears of a frame when the model announces what it changed: at the end of its batch.
        QObject::connect(m_model.get(), &HubModel::heldChangesAnnounced, m_model.get(), [this] { announce(); });
    }

    ~FrameRig()
    {
        if (m_subscription)
            m_subscription->disconnect();
        QDir(m_model->log()->directory()).removeRecursively();
    }

    bool ready() const { return bool(m_subscription); }
    HubModel &model() { return *m_model; }
    QQuickWindow *window() { return m_root ? &m_root->window() : nullptr; }

    // Puts every message in the inbox at once and waits until their frames are handled; returns the
    // frames a second taken. Each message carries a frame.
    double burst(std::vector<QByteArray> messages)
    {
        std::vector<std::vector<QByteArray>> frames;
        frames.reserve(messages.size());
        for (QByteArray &message : messages)
            frames.push_back({std::move(message)});
        return burstOfFrames(std::move(frames));
    }
    // The same with frames of several messages (a frame in chunks): a frame arrives with its last.
    double burstOfFrames(std::vector<std::vector<QByteArray>> frames)
    {
        m_expected += qsizetype(frames.size());
        const qint64 start = m_clock.nsecsElapsed();
        // From the event loop, as the socket does: the intake may take a message in the push.
        QTimer::singleShot(0, m_model.get(), [&] {
            for (std::vector<QByteArray> &messages : frames) {
                for (std::size_t i = 0; i < messages.size(); ++i) {
                    if (i + 1 == messages.size())
                        m_arrivedAt.push_back(m_clock.nsecsElapsed());
                    m_socket->push(std::move(messages[i]));
                }
            }
        });
        wait();
        return double(frames.size()) / (double(m_clock.nsecsElapsed() - start) / 1e9);
    }

    // Puts the messages in the inbox at `perSecond`, a few each millisecond as a busy platform
    // sends them, and waits until their frames are handled.
    void stream(std::vector<QByteArray> messages, int perSecond)
    {
        m_expected += qsizetype(messages.size());
        const qint64 start = m_clock.nsecsElapsed();
        std::size_t next = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            const auto due =
                std::min(messages.size(), std::size_t(double(m_clock.nsecsElapsed() - start) * perSecond / 1e9));
            for (; next < due; ++next) {
                m_arrivedAt.push_back(m_clock.nsecsElapsed());
                m_socket->push(std::move(messages[next]));
            }
            if (next == messages.size())
                pace.stop();
        });
        pace.start(1);
        wait();
    }

    // Runs the event loop until the window has drawn what was announced so far.
    void untilShown()
    {
        if (!m_root)
            return;
        const std::size_t announced = m_announcedCount.load();
        QElapsedTimer waited;
        waited.start();
        m_root->window().update();
        while (shownCount() < announced && waited.elapsed() < 60000)
            runFor(1);
    }

    // Milliseconds from each frame's arrival (in the order they were put in) to the model's
    // announcement of its frame, and to the first screen frame drawn after that announcement; a
    // frame not announced or drawn yet is left out.
    std::vector<double> announcedLags() const { return lags(m_announcedAt); }
    std::vector<double> shownLags() const
    {
        std::vector<qint64> shownAt(m_announcedAt.size(), -1);
        const std::lock_guard lock(m_swapsMutex);
        std::size_t frame = 0;
        for (const Swap &swap : m_swaps)
            for (; frame < swap.announced && frame < shownAt.size(); ++frame)
                shownAt[frame] = swap.at;
        return lags(shownAt);
    }
    qsizetype handled() const { return m_handled; }
    qint64 reconnects() const { return m_subscription->counters().reconnects; }
    int drawn() const
    {
        const std::lock_guard lock(m_swapsMutex);
        return int(m_swaps.size());
    }
    int announcements() const { return m_announcements; }

private:
    struct Swap
    {
        qint64 at;             // when the frame was swapped
        std::size_t announced; // frames announced when its scene was taken from the items
    };

    bool show(benchmark::State &state)
    {
        m_root = std::make_unique<RootWindow>(*m_model, QSize(1440, 900));
        if (!m_root->made(state))
            return false;
        QQuickWindow &window = m_root->window();
        // On the render thread, while the items' thread waits for it (or on the one thread): what
        // the frame will show is what was announced before its scene was taken from the items.
        QObject::connect(
            &window, &QQuickWindow::afterSynchronizing, &window, [this] { m_synced = m_announcedCount; },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                const std::lock_guard lock(m_swapsMutex);
                m_swaps.push_back({m_clock.nsecsElapsed(), m_synced});
            },
            Qt::DirectConnection);
        // The first frames and the shaders, before the frames.
        runFor(1000);
        return true;
    }

    std::size_t shownCount() const
    {
        const std::lock_guard lock(m_swapsMutex);
        return m_swaps.empty() ? 0 : m_swaps.back().announced;
    }

    // Until every frame put in is handled and what it changed announced (at its batch's end).
    void wait()
    {
        if (m_announcedCount >= std::size_t(m_expected))
            return;
        QTimer::singleShot(600000, &m_done, &QEventLoop::quit);
        m_done.exec();
    }

    // The subscription hands the frames over one at a time, in the order their (last) messages
    // came: the n-th frame handled is the n-th to arrive.
    void announce()
    {
        ++m_announcements;
        m_announcedAt.resize(std::size_t(m_handled), m_clock.nsecsElapsed());
        m_announcedCount = std::size_t(m_handled);
        if (m_handled >= m_expected)
            m_done.quit();
    }

    std::vector<double> lags(const std::vector<qint64> &at) const
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < at.size() && i < m_arrivedAt.size(); ++i)
            if (at[i] >= 0)
                out.push_back(double(at[i] - m_arrivedAt[i]) / 1e6);
        return out;
    }

    std::unique_ptr<HubModel> m_model;
    std::unique_ptr<RootWindow> m_root;
    std::shared_ptr<BurstSocket> m_socket;
    std::unique_ptr<RealtimeSubscription> m_subscription;
    QElapsedTimer m_clock;
    QEventLoop m_done;
    qsizetype m_expected = 0;
    qsizetype m_handled = 0;
    std::vector<qint64> m_arrivedAt;   // by frame, in the order they arrived
    std::vector<qint64> m_announcedAt; // likewise
    // Read by the render thread while the items' thread waits for it.
    std::atomic<std::size_t> m_announcedCount = 0;
    std::size_t m_synced = 0;
    mutable std::mutex m_swapsMutex;
    std::vector<Swap> m_swaps;
    int m_announcements = 0;
};
} // namespace benchmodel
