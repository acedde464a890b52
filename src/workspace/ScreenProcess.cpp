#include "workspace/ScreenProcess.h"

#include "platform/ChildProcess.h"
#include "platform/HubModules.h"
#include "platform/StartEnvironment.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Read at most this much in one turn of the event loop: a screen that floods the hub with answers
// never holds the window's thread for long.
constexpr qsizetype kReadPerTurn = 1024 * 1024;
constexpr qsizetype kReadPiece = 64 * 1024;
// Requests are written at once from this much on, else when the event loop turns.
constexpr qsizetype kWriteAtOnce = 64 * 1024;

// The screen program gets no environment of the user's: only what the sanitizers read, where the
// hub was run under them.
QByteArrayList screenEnvironment()
{
    QByteArrayList kept;
    for (const QByteArray &entry : startenvironment::asGiven())
        if (entry.startsWith("ASAN_OPTIONS=") || entry.startsWith("UBSAN_OPTIONS=") ||
            entry.startsWith("LSAN_OPTIONS="))
            kept.append(entry);
    return kept;
}

void sendKill(pid_t pid, int pidfd)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0)
        return;
#endif
    (void)pidfd;
    ::kill(pid, SIGKILL);
}

QString describeEnd(int status, bool killed)
{
    if (WIFSIGNALED(status))
        return killed && WTERMSIG(status) == SIGKILL
                   ? QStringLiteral("stopped")
                   : QStringLiteral("ended by signal %1 (%2)").arg(WTERMSIG(status)).arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    return QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
}
} // namespace

ScreenProcess::ScreenProcess(QString program, std::chrono::milliseconds requestTime)
    : m_program(std::move(program)), m_requestTime(requestTime)
{
    m_watch.setInterval(kWatchInterval);
    connect(&m_watch, &QTimer::timeout, this, &ScreenProcess::watch);
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, &ScreenProcess::writable);
}

ScreenProcess::~ScreenProcess()
{
    // Never destroyed from inside its own notifiers' signals (a failure is reported first).
    m_reading.reset();
    m_writing.reset();
    stop();
}

QString ScreenProcess::programPath()
{
    return hubmodules::path(QStringLiteral("tavrilo-hub-screen"));
}

std::function<std::unique_ptr<ScreenDrawing>()> ScreenProcess::factory()
{
    return [] { return std::make_unique<ScreenProcess>(); };
}

void ScreenProcess::start(Events events)
{
    m_events = std::move(events);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw StartError(std::strerror(errno));
    ScopedFd ours(ends[0]);
    const ScopedFd theirs(ends[1]);
    try {
        m_pid = ChildProcess::startAttached(m_program, screenEnvironment(), theirs.get());
    } catch (const ChildProcessError &error) {
        throw StartError(error.systemDescription().toStdString());
    }
    m_pidfd.reset(ChildProcess::openProcessDescriptor(m_pid));
    if (::clock_getcpuclockid(m_pid, &m_processorClock) != 0)
        m_processorClock = CLOCK_MONOTONIC; // the watch then counts time passed, a bound still
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    m_socket = std::move(ours);
    m_reading = std::make_unique<QSocketNotifier>(m_socket.get(), QSocketNotifier::Read);
    connect(m_reading.get(), &QSocketNotifier::activated, this, &ScreenProcess::readable);
    m_writing = std::make_unique<QSocketNotifier>(m_socket.get(), QSocketNotifier::Write);
    m_writing->setEnabled(false);
    connect(m_writing.get(), &QSocketNotifier::activated, this, &ScreenProcess::writable);
}

void ScreenProcess::send(QByteArrayView frames)
{
    if (m_failed || !m_socket.valid())
        return;
    m_queued.append(frames);
    m_sent += std::uint64_t(frames.size());
    if (!m_watch.isActive()) {
        m_takenWatched = m_taken;
        m_processorWatched = processorNanoseconds();
        m_watch.start();
    }
    // Written once the event loop turns (what one turn sends goes in one write), or at once when
    // much is queued; what the socket cannot take waits for it. A failure is reported from the event
    // loop: never while the caller is still sending.
    if (m_writing->isEnabled())
        return;
    if (m_queued.size() - m_queuedStart < kWriteAtOnce) {
        if (!m_flush.isActive())
            m_flush.start();
        return;
    }
    m_flush.stop();
    if (!flush())
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("The screen's socket closed.")); });
}

bool ScreenProcess::flush()
{
    while (m_queuedStart < m_queued.size()) {
        const ssize_t written = ::send(m_socket.get(), m_queued.constData() + m_queuedStart,
                                       size_t(m_queued.size() - m_queuedStart), MSG_NOSIGNAL);
        if (written > 0) {
            m_queuedStart += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // What was written goes once it is most of the queue: a screen that stays behind keeps
            // the queue from ever emptying.
            if (m_queuedStart >= kReadPiece && 2 * m_queuedStart >= m_queued.size()) {
                m_queued.remove(0, m_queuedStart);
                m_queuedStart = 0;
            }
            m_writing->setEnabled(true);
            return true;
        }
        return false;
    }
    m_queued.resize(0);
    m_queuedStart = 0;
    m_writing->setEnabled(false);
    return true;
}

void ScreenProcess::writable()
{
    if (m_failed)
        return;
    if (!flush())
        fail(QStringLiteral("The screen's socket closed."));
}

void ScreenProcess::readable()
{
    char piece[kReadPiece];
    for (qsizetype read = 0; read < kReadPerTurn;) {
        const ssize_t got = ::recv(m_socket.get(), piece, sizeof piece, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            fail(QStringLiteral("The screen ended."));
            return;
        }
        read += got;
        m_reader.append(QByteArrayView(piece, got));
        while (const std::optional<screenwire::FrameReader::Frame> frame = m_reader.next()) {
            std::optional<screenwire::Update> update;
            if (frame->kind == screenwire::kUpdate)
                update = screenwire::decodeUpdate(frame->payload);
            if (!update || update->taken < m_taken || update->taken > m_sent) {
                fail(QStringLiteral("The screen answered what it could not have drawn."));
                return;
            }
            m_taken = update->taken;
            m_events.updated(std::move(*update));
            if (m_failed)
                return;
        }
        if (m_reader.broken()) {
            fail(QStringLiteral("The screen answered what it could not have drawn."));
            return;
        }
    }
    if (m_taken == m_sent)
        m_watch.stop();
}

std::int64_t ScreenProcess::processorNanoseconds() const
{
    timespec now{};
    if (::clock_gettime(m_processorClock, &now) != 0)
        return 0;
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void ScreenProcess::watch()
{
    if (m_failed || m_taken == m_sent) {
        m_watch.stop();
        return;
    }
    const std::int64_t processor = processorNanoseconds();
    if (m_taken != m_takenWatched) {
        m_takenWatched = m_taken;
        m_processorWatched = processor;
        return;
    }
    if (processor - m_processorWatched > std::chrono::nanoseconds(m_requestTime).count())
        fail(QStringLiteral("The screen took too long over the output."));
}

QString ScreenProcess::stop()
{
    m_watch.stop();
    m_flush.stop();
    // The notifiers may be the ones whose signal runs now: they go once it has returned.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&m_reading, &m_writing}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    m_socket.reset();
    if (m_pid <= 0)
        return {};
    // Killed first, whether or not it is still running: a process that closed its socket may go on,
    // and reaping must never wait for it.
    sendKill(m_pid, m_pidfd.get());
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_pidfd.reset();
    return reaped > 0 ? describeEnd(status, true) : QString();
}

void ScreenProcess::fail(const QString &why)
{
    if (m_failed)
        return;
    m_failed = true;
    const QString end = stop();
    m_events.failed(end.isEmpty() ? why : why + QStringLiteral(" Its process ") + end + u'.');
}
