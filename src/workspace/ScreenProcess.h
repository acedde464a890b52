#pragma once

#include "core/ScopedFd.h"
#include "terminal/ScreenDrawing.h"
#include "terminal/ScreenWire.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include <sys/types.h>

class QSocketNotifier;

// A shell's screen drawn by the screen program (`tavrilo-hub-screen`, beside the hub's modules), a
// process of its own for each build shell: the terminal library that takes the remote machine's
// bytes runs there, confined (no file system, no network, no children, its memory capped), never on
// a thread of the hub. The hub talks to it over a socket pair, on its own thread, without ever
// waiting for it: requests are queued when the socket is full, answers are read as they come.
//
// A screen that ends, answers what it cannot, or spends more than kRequestTime of processor time
// without taking what it was sent, is killed and reaped, and reported failed.
class ScreenProcess final : public QObject, public ScreenDrawing
{
    Q_OBJECT

public:
    // Processor time the screen may spend without taking any of the output it is behind on. The
    // sanitizer builds run five to fifty times slower.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::chrono::milliseconds kRequestTime{30000};
#else
    static constexpr std::chrono::milliseconds kRequestTime{2000};
#endif
    // How often a screen behind is looked at.
    static constexpr std::chrono::milliseconds kWatchInterval{250};

    explicit ScreenProcess(QString program = programPath(), std::chrono::milliseconds requestTime = kRequestTime);
    ~ScreenProcess() override;

    void start(Events events) override;
    void send(QByteArrayView frames) override;

    // The process, while it runs.
    pid_t pid() const { return m_pid; }

    // Where the screen program is: beside the hub's modules, in the build as where it is installed.
    static QString programPath();
    static std::function<std::unique_ptr<ScreenDrawing>()> factory();

private:
    void readable();
    void writable();
    // Writes what is queued, as much as the socket takes now; false when the socket is gone.
    bool flush();
    void watch();
    // Kills and reaps the process and closes the socket; returns how the process ended.
    QString stop();
    // Stops, then reports the failure (now: only ever called from the event loop).
    void fail(const QString &why);
    std::int64_t processorNanoseconds() const;

    QString m_program;
    std::chrono::milliseconds m_requestTime;
    Events m_events;
    pid_t m_pid = -1;
    ScopedFd m_pidfd;
    ScopedFd m_socket;
    clockid_t m_processorClock{};
    std::unique_ptr<QSocketNotifier> m_reading;
    std::unique_ptr<QSocketNotifier> m_writing;
    QTimer m_watch;
    QTimer m_flush;
    QByteArray m_queued;
    qsizetype m_queuedStart = 0;
    screenwire::FrameReader m_reader{screenwire::kMaximumUpdate};
    std::uint64_t m_sent = 0;
    std::uint64_t m_taken = 0;
    // What was taken, and the process's processor time, when the watch last saw it take more.
    std::uint64_t m_takenWatched = 0;
    std::int64_t m_processorWatched = 0;
    bool m_failed = false;
};
