// The build shell's output path (per-channel UTF-8 reassembly, the terminal screen, the capped
// history) over terminal output cut into the 333-byte messages a remote shell's channel brings and
// into 64 KiB ones: drawn in this process (the screen's own cost), and through the screen program as
// the hub has it (in its own process, answering over its socket), beside libvterm alone fed the same
// messages in the same run (a screen of the same size, the rows it scrolls off taken and dropped).
// The kinds: every log recorded from real programs (tests/workspace/terminal: multi-line progress
// redraws, nested bars, a spinner above log lines, readline sessions, a pager and an editor on the
// alternate screen, a package manager, a build tool), repeated to about 4 MiB, and seven made here:
// `seq`'s short lines, long lines that wrap, `clear` between listings, two process monitors' full
// screens (top's, redrawn line by line; htop's, a field at a time), coloured build output and a plain
// log. Then 100 MB floods of line ends and of invalid bytes through the screen program. Then,
// through the documents as the window has them (their receive loop handing output to the screen
// program), the longest the event loop ran nothing else (on the wall clock) while it takes a flood of
// coloured build output that piled up while the window was busy, against the same output handed to
// a transcript drawn in this process one message at each turn of the event loop; and the same while
// every kind arrives at 10 MB/s, pushed by a thread as a socket's reader would, against the same
// event loop idle.
#include "BenchMain.h"
#include "StallProbe.h"

#include "cloud/AgentCoreShellProtocol.h"
#include "cloud/RealtimeInbox.h"
#include "core/Json.h"
#include "workspace/NativeDocuments.h"
#include "workspace/ScreenProcess.h"
#include "workspace/ShellLines.h"
#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <vterm.h>

namespace
{
constexpr qsizetype kTotal = 4 * 1024 * 1024;

// Coloured status lines, progress redrawn with CR, tabs, box-drawing and accented characters, the odd
// window title.
QByteArray colouredOutput()
{
    QByteArray out;
    int line = 0;
    while (out.size() < kTotal) {
        ++line;
        switch (line % 6) {
        case 0:
            out += "\x1b[32m[" + QByteArray::number(line) + "/9000]\x1b[0m Compiling src/module_" +
                   QByteArray::number(line) + ".cpp\r\n";
            break;
        case 1:
            out += "  \xE2\x94\x82 r\xC3\xA9sum\xC3\xA9 \xE2\x86\x92 build/obj/" + QByteArray::number(line) +
                   ".o\t(\xE2\x9C\x93 cached)\r\n";
            break;
        case 2:
            out += "\rProgress: " + QByteArray::number(line % 100) + "% \x1b[K";
            break;
        case 3:
            out += "\x1b]0;building target " + QByteArray::number(line) + "\a";
            break;
        default:
            out += "warning: unused variable 'value_" + QByteArray::number(line) +
                   "' [-Wunused-variable] in function that does plenty of work\r\n";
            break;
        }
    }
    return out;
}

QByteArray plainOutput()
{
    QByteArray out;
    for (int line = 0; out.size() < kTotal; ++line)
        out += "[" + QByteArray::number(line) + "/9000] Building CXX object src/module_" + QByteArray::number(line) +
               ".cpp.o in build/objects with the release flags\r\n";
    return out;
}

// `seq`'s short lines, as a pseudo-terminal passes them on.
QByteArray shortLines()
{
    QByteArray out;
    for (int line = 1; out.size() < kTotal; ++line)
        out += QByteArray::number(line) + "\r\n";
    return out;
}

// `clear` between listings: home, erase the screen and the scrollback, a prompt with bash's bracketed
// paste switches, a screenful of names.
QByteArray clearedScreens()
{
    QByteArray out;
    for (int round = 0; out.size() < kTotal; ++round) {
        out += "\x1b[H\x1b[2J\x1b[3J\x1b[?2004l\r";
        for (int line = 0; line < 20; ++line)
            out += "build/objects/module_" + QByteArray::number(round) + "_" + QByteArray::number(line) + ".o\r\n";
        out += "\x1b[?2004h$ clear; ls build/objects\r\n";
    }
    return out;
}

// Lines longer than the screen, as a build tool prints its command lines: each wraps two to four
// rows.
QByteArray longLines()
{
    QByteArray out;
    for (int line = 0; out.size() < kTotal; ++line) {
        out += "/usr/bin/c++ -DQT_CORE_LIB -DQT_NO_DEBUG -I/work/src -isystem /usr/include/qt6/QtCore -O2 -g1 "
               "-DNDEBUG -std=c++20 -MD -MT src/CMakeFiles/module.dir/unit_" +
               QByteArray::number(line) + ".cpp.o -MF src/CMakeFiles/module.dir/unit_" + QByteArray::number(line) +
               ".cpp.o.d -o src/CMakeFiles/module.dir/unit_" + QByteArray::number(line) +
               ".cpp.o -c /work/src/unit_" + QByteArray::number(line) + ".cpp";
        if (line % 3 == 0)
            out += " \x1b[33mwarning:\x1b[0m unused parameter 'argument_" + QByteArray::number(line) +
                   "' in a function whose name is long enough to wrap";
        out += "\r\n";
    }
    return out;
}

// A process monitor's full screen redrawn in place each second, as `top` draws it on a terminal of
// 100 by 30: home, each line written whole with erase to its end, the column header in reverse
// video, erase below.
QByteArray topScreens()
{
    QByteArray out;
    for (int refresh = 0; out.size() < kTotal; ++refresh) {
        const QByteArray n = QByteArray::number(refresh % 60);
        out += "\x1b[H\x1b(B\x1b[mtop - 12:00:" + n.rightJustified(2, '0') +
               " up 3 days,  4:02,  2 users,  load average: \x1b[1m0." + n + "\x1b[m, 0.58, 0.59\x1b[K\r\n";
        out += "Tasks:\x1b[1m 213 \x1b[mtotal,\x1b[1m   1 \x1b[mrunning,\x1b[1m 212 \x1b[msleeping\x1b[K\r\n";
        out += "%Cpu(s):\x1b[1m  3." + n + " \x1b[mus,\x1b[1m  1.0 \x1b[msy,\x1b[1m 95.8 \x1b[mid\x1b[K\r\n";
        out += "MiB Mem :\x1b[1m  24032.4 \x1b[mtotal,\x1b[1m  20117." + n + " \x1b[mfree\x1b[K\r\n";
        out += "MiB Swap:\x1b[1m      0.0 \x1b[mtotal,\x1b[1m      0.0 \x1b[mfree\x1b[K\r\n\x1b[K\r\n";
        out += "\x1b[7m    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM     TIME+ COMMAND" +
               QByteArray(21, ' ') + "\x1b[m\x1b[K\r\n";
        for (int row = 0; row < 22; ++row) {
            const int pid = 1000 + (row * 37 + refresh * 11) % 5000;
            out += "\x1b[m" + QByteArray::number(pid).rightJustified(7, ' ') + " user      20   0  " +
                   QByteArray::number(100000 + pid * 7).rightJustified(6, ' ') + "  " +
                   QByteArray::number(10000 + pid).rightJustified(5, ' ') + "   1234 S  " +
                   QByteArray::number((row + refresh) % 9) + ".0   0.1   0:0" + QByteArray::number(row % 10) +
                   ".23 process_" + QByteArray::number(row) + "\x1b[K";
            out += row < 21 ? "\r\n" : "\x1b[J";
        }
    }
    return out;
}

// A process viewer on the alternate screen, redrawn a field at a time: the cursor placed before
// each field, colours switched within rows, meters of bars, the selected row in other colours.
QByteArray htopScreens()
{
    QByteArray out = "\x1b[?1049h\x1b[1;30r\x1b(B\x1b[m\x1b[4l\x1b[?7h\x1b[?1h\x1b=\x1b[?25l\x1b[39;49m\x1b[H\x1b[2J";
    for (int refresh = 0; out.size() < kTotal; ++refresh) {
        for (int cpu = 0; cpu < 4; ++cpu) {
            const int used = (cpu * 7 + refresh * 3) % 40;
            out += "\x1b[" + QByteArray::number(cpu + 1) + ";3H\x1b[36m" + QByteArray::number(cpu) +
                   "\x1b[39m\x1b[1m[\x1b[32m" + QByteArray(used / 2, '|') + "\x1b[31m" + QByteArray(used / 4, '|') +
                   "\x1b[39;22m" + QByteArray(40 - used / 2 - used / 4, ' ') + "\x1b[1;30m" +
                   QByteArray::number(used) + ".5%\x1b[39;22m\x1b[1m]\x1b[m";
        }
        out += "\x1b[5;3H\x1b[36mMem\x1b[39m\x1b[1m[\x1b[32m" + QByteArray(20 + refresh % 5, '|') +
               "\x1b[34m||||\x1b[33m||||||\x1b[39;22m\x1b[1;30m3.9" + QByteArray::number(refresh % 10) +
               "G/23.5G\x1b[39;22m\x1b[1m]\x1b[m";
        out += "\x1b[2;60H\x1b[36mTasks: \x1b[1m" + QByteArray::number(80 + refresh % 9) +
               "\x1b[22m, \x1b[1m210\x1b[22m thr; \x1b[32;1m1\x1b[39;22m running";
        out += "\x1b[3;60H\x1b[36mLoad average: \x1b[1;36m0." + QByteArray::number(refresh % 90) + " \x1b[22;36m0.58\x1b[m";
        out += "\x1b[7;1H\x1b[30;42m    PID USER      PRI  NI  VIRT   RES   SHR S CPU%\x1b[30;46m MEM%   TIME+  "
               "Command" + QByteArray(28, ' ') + "\x1b[m";
        for (int row = 0; row < 22; ++row) {
            const int pid = 1000 + (row * 53 + refresh * 7) % 9000;
            out += "\x1b[" + QByteArray::number(row + 8) + ";1H";
            if (row == refresh % 22)
                out += "\x1b[30;46m";
            out += QByteArray::number(pid).rightJustified(7, ' ') + " \x1b[39muser     \x1b[m 20   0 \x1b[36m" +
                   QByteArray::number(pid % 900) + "M\x1b[39m " + QByteArray::number(pid % 97) +
                   "M  9M S \x1b[1m" + QByteArray::number(row % 7) + ".0\x1b[22m  0.4  \x1b[36m0:0" +
                   QByteArray::number(row % 10) + ".12\x1b[39m \x1b[32m/usr/bin/process_" +
                   QByteArray::number(row) + "\x1b[m\x1b[K";
        }
        out += "\x1b[30;1HF1\x1b[30;46mHelp  \x1b[39;49mF2\x1b[30;46mSetup \x1b[39;49mF10\x1b[30;46mQuit\x1b[m";
    }
    return out;
}

QByteArray recordedOutput(const char *name)
{
    QFile file(QStringLiteral(HUB_TERMINAL_LOGS "/%1.log").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray log = file.readAll();
    if (log.isEmpty())
        return {};
    QByteArray out;
    while (out.size() < kTotal)
        out += log;
    return out;
}

// A kind of output: a recorded log (`log`) repeated, or output made here (`make`).
struct Kind
{
    const char *name;
    const char *log;
    QByteArray (*make)();
};

const Kind kKinds[] = {
    {"multi-line redraw (rich-progress)", "rich-progress", nullptr},
    {"nested bars (tqdm-nested)", "tqdm-nested", nullptr},
    {"spinner above log lines (rich-status)", "rich-status", nullptr},
    {"readline session (readline)", "readline", nullptr},
    {"readline session (edited)", "edited", nullptr},
    {"readline insertions (inserted)", "inserted", nullptr},
    {"pager (less)", "less", nullptr},
    {"editor (vi)", "vi", nullptr},
    {"package manager (apt-install)", "apt-install", nullptr},
    {"build tool (ninja)", "ninja", nullptr},
    {"colours and ls (colours)", "colours", nullptr},
    {"single-line progress (progress)", "progress", nullptr},
    {"spinner (spinner)", "spinner", nullptr},
    {"short lines (seq)", nullptr, shortLines},
    {"long lines", nullptr, longLines},
    {"clear between listings", nullptr, clearedScreens},
    {"full screen (top)", nullptr, topScreens},
    {"full screen (htop)", nullptr, htopScreens},
    {"coloured build output", nullptr, colouredOutput},
    {"plain log", nullptr, plainOutput},
};
constexpr int kKindCount = int(std::size(kKinds));
constexpr int kColouredBuildOutput = kKindCount - 2;

std::vector<QByteArray> messagesOf(qsizetype size, int kind)
{
    const Kind &of = kKinds[kind];
    const QByteArray all = of.log ? recordedOutput(of.log) : of.make();
    std::vector<QByteArray> messages;
    for (qsizetype at = 0; at < all.size(); at += size)
        messages.push_back(all.mid(at, size));
    return messages;
}

qint64 totalBytes(const std::vector<QByteArray> &messages)
{
    qint64 bytes = 0;
    for (const auto &m : messages)
        bytes += m.size();
    return bytes;
}

void OutputPath(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    ShellTranscript transcript(LocalScreen::factory());
    for (auto _ : state) {
        for (const auto &message : messages)
            transcript.append(message, 1);
        benchmark::DoNotOptimize(transcript.utf8().size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}

// The processor time the calling thread has spent, in seconds: on a busy machine the clock would
// count the waits for a core too.
double threadSeconds()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// The processor time a process has spent, in seconds.
double processSeconds(pid_t pid)
{
    clockid_t clock;
    timespec spent{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return 0;
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// The most memory the process `pid` has held (its peak resident set), in MiB; 0 when it cannot be read.
double peakResidentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Hands `bytes` to the transcript as the documents do: in pieces of kOutputPieceBytes, never more
// than kMaximumUndrawn ahead of the screen, the event loop taking the screen's answers meanwhile.
void handOver(ShellTranscript &transcript, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        while (transcript.undrawn() >= NativeDocuments::kMaximumUndrawn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qsizetype piece = std::min(bytes.size(), NativeDocuments::kOutputPieceBytes);
        transcript.append(bytes.first(piece), 1);
        bytes = bytes.sliced(piece);
    }
}

void untilDrawn(ShellTranscript &transcript)
{
    while (transcript.undrawn() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The output path as the hub has it: the screen in the screen program's process. Timed on the wall
// clock; the counter `processor_bytes_per_second` counts the processor time of this thread and of
// the screen's process together.
void ThroughTheProcess(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    ScreenProcess *screen = nullptr;
    ShellTranscript transcript([&] {
        auto process = std::make_unique<ScreenProcess>();
        screen = process.get();
        return process;
    });
    transcript.append({}, 1);
    untilDrawn(transcript);
    double processor = 0;
    for (auto _ : state) {
        const double hubStart = threadSeconds();
        const double screenStart = processSeconds(screen->pid());
        for (const auto &message : messages)
            handOver(transcript, message);
        untilDrawn(transcript);
        processor += threadSeconds() - hubStart + processSeconds(screen->pid()) - screenStart;
        benchmark::DoNotOptimize(transcript.utf8().size());
    }
    if (transcript.restarts() > 0)
        state.SkipWithError("the screen failed");
    const double bytes = double(state.iterations()) * double(totalBytes(messages));
    state.SetBytesProcessed(qint64(bytes));
    state.counters["processor_bytes_per_second"] = processor > 0 ? bytes / processor : 0;
}

// 100 MB of output that is nothing but line ends (`\r\r\r\n`), or nothing but invalid bytes, through
// the screen program, in the channel's largest messages: MB/s on the wall clock.
void FloodThroughTheProcess(benchmark::State &state)
{
    constexpr qint64 kFlood = 100'000'000;
    const QByteArray message = state.range(0) == 0 ? QByteArray("\r\r\r\n").repeated(16383) : QByteArray(65532, '\xFF');
    double peak = 0;
    for (auto _ : state) {
        ScreenProcess *screen = nullptr;
        ShellTranscript transcript([&] {
            auto process = std::make_unique<ScreenProcess>();
            screen = process.get();
            return process;
        });
        for (qint64 sent = 0; sent < kFlood; sent += message.size())
            handOver(transcript, message);
        untilDrawn(transcript);
        if (transcript.restarts() > 0)
            state.SkipWithError("the screen failed");
        peak = std::max(peak, peakResidentMiB(screen->pid()));
    }
    state.SetBytesProcessed(state.iterations() * kFlood);
    // The screen program's own memory, which its cap bounds whatever the output.
    state.counters["screen_peak_resident_mib"] = peak;
}

int dropRow(int, const VTermScreenCell *, void *)
{
    return 1;
}

// libvterm alone: its screen, the rows it scrolls off handed to a callback that drops them.
void LibvtermAlone(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    if (messages.empty()) {
        state.SkipWithError("no recorded log");
        return;
    }
    VTerm *terminal = vterm_new(ShellTranscript::kRows, ShellTranscript::kColumns);
    vterm_set_utf8(terminal, 1);
    VTermScreen *screen = vterm_obtain_screen(terminal);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = dropRow;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (const auto &message : messages)
            vterm_input_write(terminal, message.constData(), size_t(message.size()));
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
        benchmark::DoNotOptimize(cursor);
    }
    vterm_free(terminal);
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}


// The command channel's socket as the documents read it, with the whole flood already waiting in it.
class WaitingSocket final : public ShellSocket
{
public:
    void open(const QNetworkRequest &) override {}
    QCoro::Task<void> send(QByteArray) override { co_return; }
    void cancel(int) override { m_inbox.fail(std::make_exception_ptr(ShellSocketEnded(-1))); }
    QCoro::Task<RealtimeInbox::Message> receive(CancelToken token) override { return m_inbox.next(std::move(token)); }
    int closeCode() const override { return 0; }

    void deliver(QByteArray bytes) { m_inbox.push({std::move(bytes), true}); }
    // From a thread of its own, as a socket reading on one: waits for room.
    void deliverWaiting(QByteArray bytes) { m_inbox.pushWaiting({std::move(bytes), true}, std::chrono::seconds(10)); }
    qsizetype queued() const { return m_inbox.size(); }

private:
    RealtimeInbox m_inbox;
};

// The last line after every kind's output: whatever screen the kind left (the alternate one, a
// scroll region, which when reset puts the cursor at the top), the line below the bottom row then
// ends the rows.
const QByteArray kLastLine = "\x1b[?1049l\x1b[r\x1b[999;1H\r\n\x1b[32mFLOOD DONE\x1b[0m\r\n";

// Messages of `size` bytes of output of `kind` (about 4 MiB, `times` over) on standard output, and
// the last line after them.
std::vector<QByteArray> channelMessagesOf(qsizetype size, int kind, qint64 times = 1)
{
    std::vector<QByteArray> messages;
    for (qint64 time = 0; time < times; ++time)
        for (QByteArray &message : messagesOf(size, kind))
            messages.push_back(char(AgentCoreShellProtocol::standardOutput) + std::move(message));
    messages.push_back(char(AgentCoreShellProtocol::standardOutput) + kLastLine);
    return messages;
}

bool endsWithTheLastLine(const ShellLines &rows)
{
    const int count = rows.rowCount();
    return count > 0 && rows.data(rows.index(count - 1), ShellLines::TextRole).toString() == u"FLOOD DONE";
}

// Runs the event loop until `done` holds (asked every millisecond), at most a minute.
void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The documents as the window has them, with a ready shell on a socket the benchmark fills.
class ReadyShell
{
public:
    ReadyShell()
        : m_documents(options())
    {
        HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("shell-bench")}});
        configuration.tenantID = QStringLiteral("tenant-1");
        m_documents.configure(configuration, QStringLiteral("session-1"),
                              [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("token"); });
        QCoro::waitFor(m_documents.openShell());
        m_socket->deliver(QByteArray(1, char(AgentCoreShellProtocol::statusChannel)) +
                          R"({"status":"Success","metadata":{"shellId":"shell-1"}})");
        runUntil([&] { return m_documents.shellReady(); });
    }
    ~ReadyShell() { m_socket->cancel(ShellSocket::kCloseNormal); }

    WaitingSocket &socket() { return *m_socket; }
    // Every message taken and the rows end with the last line.
    bool done() { return m_socket->queued() == 0 && endsWithTheLastLine(*m_documents.shellLines()); }

private:
    NativeDocuments::Options options()
    {
        NativeDocuments::Options options;
        options.socketFactory = [this] { return m_socket = std::make_shared<WaitingSocket>(); };
        options.transport = [](HubNetwork::Request, CancelToken) -> QCoro::Task<HubNetwork::Reply> {
            const Json grant{{"ok", true},
                             {"shellId", "shell-1"},
                             {"url", "wss://bedrock-agentcore.us-east-1.amazonaws.com/shells/shell-1"},
                             {"protocol", json::toStd(NativeDocuments::shellProtocol())}};
            HubNetwork::Reply reply;
            reply.status = 200;
            reply.body = json::dump(Json{{"data", {{"tavriloOpenBuildShell", grant}}}});
            co_return reply;
        };
        return options;
    }

    std::shared_ptr<WaitingSocket> m_socket;
    NativeDocuments m_documents;
};

// A flood of a kind's output (arguments: the kind, how many times its 4 MiB) all waiting, in
// messages of 65,535 bytes, when the shell's receive loop gets to run (the window was busy while it
// came), through the documents: the longest stretch in which the event loop ran nothing else until
// the rows end with the last line.
void FloodIntoTheDocuments(benchmark::State &state)
{
    const std::vector<QByteArray> flood = channelMessagesOf(65535, int(state.range(0)), state.range(1));
    double longest = 0;
    double longestSpent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReadyShell shell;
        for (const QByteArray &message : flood)
            shell.socket().deliver(message);
        benchmodel::StallProbe probe;
        state.ResumeTiming();
        probe.start();
        runUntil([&] { return shell.done(); });
        longest = std::max(longest, probe.longestMs());
        longestSpent = std::max(longestSpent, probe.longestSpentMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_spent_ms"] = longestSpent;
}

// Output of a kind arriving at `kPacedRate` in 333-byte messages, pushed by a thread of its own as a
// socket's reader would, through the documents: the longest stretch in which the event loop ran
// nothing else until the rows end with the last line (on the wall clock, and in processor time).
constexpr double kPacedRate = 10e6; // bytes a second
void PacedIntoTheDocuments(benchmark::State &state)
{
    const std::vector<QByteArray> messages = channelMessagesOf(333, int(state.range(0)));
    double longest = 0;
    double longestSpent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReadyShell shell;
        std::atomic<bool> delivered = false;
        benchmodel::StallProbe probe;
        state.ResumeTiming();
        probe.start();
        std::thread producer([&] {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            qint64 sent = 0;
            for (const QByteArray &message : messages) {
                const auto due = start + std::chrono::nanoseconds(qint64(double(sent) / kPacedRate * 1e9));
                if (due > Clock::now())
                    std::this_thread::sleep_until(due);
                shell.socket().deliverWaiting(message);
                sent += message.size() - 1;
            }
            delivered = true;
        });
        runUntil([&] { return delivered && shell.done(); });
        producer.join();
        longest = std::max(longest, probe.longestMs());
        longestSpent = std::max(longestSpent, probe.longestSpentMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_spent_ms"] = longestSpent;
}

// The baseline of the paced stream: the same event loop with nothing to do, for three seconds.
void IdleEventLoop(benchmark::State &state)
{
    double longest = 0;
    double longestSpent = 0;
    for (auto _ : state) {
        benchmodel::StallProbe probe;
        probe.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        longest = std::max(longest, probe.longestMs());
        longestSpent = std::max(longestSpent, probe.longestSpentMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_spent_ms"] = longestSpent;
}

// The baseline: the same messages handed to the same path (transcript, rows brought up to it a few
// times a second, as the documents announce) one at each turn of the event loop.
void FloodOneMessageATurn(benchmark::State &state)
{
    const std::vector<QByteArray> flood = channelMessagesOf(65535, int(state.range(0)), state.range(1));
    double longest = 0;
    double longestSpent = 0;
    for (auto _ : state) {
        ShellTranscript transcript(LocalScreen::factory());
        ShellLines rows;
        QTimer announcement;
        announcement.setSingleShot(true);
        announcement.setInterval(NativeDocuments::kTranscriptAnnouncementInterval);
        QObject::connect(&announcement, &QTimer::timeout, [&] { rows.sync(transcript); });
        std::size_t next = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (next == flood.size())
                return;
            const QByteArray &message = flood[next++];
            transcript.append(QByteArrayView(message).sliced(1), quint8(message[0]));
            if (!announcement.isActive())
                announcement.start();
        });
        benchmodel::StallProbe probe;
        probe.start();
        turn.start(0);
        runUntil([&] { return next == flood.size() && !announcement.isActive() && endsWithTheLastLine(rows); });
        longest = std::max(longest, probe.longestMs());
        longestSpent = std::max(longestSpent, probe.longestSpentMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_spent_ms"] = longestSpent;
}

// Arguments: the message size, and the kind (an index into kKinds).
void kindsAndSizes(benchmark::internal::Benchmark *benchmark)
{
    for (const int size : {333, 65536})
        for (int kind = 0; kind < kKindCount; ++kind)
            benchmark->Args({size, kind});
}
void kinds(benchmark::internal::Benchmark *benchmark)
{
    for (int kind = 0; kind < kKindCount; ++kind)
        benchmark->Args({kind});
}
BENCHMARK(OutputPath)->Apply(kindsAndSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(LibvtermAlone)->Apply(kindsAndSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughTheProcess)->Apply(kindsAndSizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloodThroughTheProcess)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// 4 and 32 MiB of coloured build output.
void floods(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({kColouredBuildOutput, 1});
    benchmark->Args({kColouredBuildOutput, 8});
}
BENCHMARK(FloodIntoTheDocuments)->Apply(floods)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FloodOneMessageATurn)->Apply(floods)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PacedIntoTheDocuments)->Apply(kinds)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleEventLoop)->Iterations(3)->Unit(benchmark::kMillisecond);

class Ratios : public benchmain::RatioReporter
{
    void printRatios() override
    {
        // Rates in processor time: on a busy machine the clock counts the waits for a core too.
        const auto rate = [this](const std::string &name) { return counter(name, "bytes_per_second") / 1e6; };
        for (const int size : {333, 65536}) {
            std::printf("\n%d-byte messages, MB/s of processor time    ours  libvterm alone  ours/alone\n", size);
            for (int kind = 0; kind < kKindCount; ++kind) {
                const std::string args = "/" + std::to_string(size) + "/" + std::to_string(kind);
                const double ours = rate("OutputPath" + args);
                const double alone = rate("LibvtermAlone" + args);
                if (ours > 0 && alone > 0)
                    std::printf("  %-42s %6.1f  %14.1f  %10.2f\n", kKinds[kind].name, ours, alone, ours / alone);
            }
        }
        for (const int size : {333, 65536}) {
            std::printf("\n%d-byte messages through the screen program    processor MB/s  libvterm alone  "
                        "time / alone  wall MB/s\n",
                        size);
            for (int kind = 0; kind < kKindCount; ++kind) {
                const std::string args = "/" + std::to_string(size) + "/" + std::to_string(kind);
                const double process = counter("ThroughTheProcess" + args + "/real_time", "processor_bytes_per_second") / 1e6;
                const double wall = counter("ThroughTheProcess" + args + "/real_time", "bytes_per_second") / 1e6;
                const double alone = rate("LibvtermAlone" + args);
                if (process > 0 && alone > 0)
                    std::printf("  %-42s %14.1f  %14.1f  %12.2f  %9.1f\n", kKinds[kind].name, process, alone,
                                alone / process, wall);
            }
        }
        std::printf("\n100 MB floods through the screen program   MB/s on the wall clock  its peak memory, MiB\n");
        for (const auto &[name, flood] : {std::pair{"line ends (\\r\\r\\r\\n)", "FloodThroughTheProcess/0/iterations:1/real_time"},
                                          std::pair{"invalid bytes", "FloodThroughTheProcess/1/iterations:1/real_time"}})
            std::printf("  %-42s %10.1f  %20.1f\n", name, counter(flood, "bytes_per_second") / 1e6,
                        counter(flood, "screen_peak_resident_mib"));
        std::printf("\nlongest the window waited, ms on the wall clock (and of processor time)\n"
                    "                                          taken by the documents  one message a turn\n");
        for (const int times : {1, 8}) {
            const std::string args = "/" + std::to_string(kColouredBuildOutput) + "/" + std::to_string(times);
            const std::string documents = "FloodIntoTheDocuments" + args;
            const std::string turns = "FloodOneMessageATurn" + args;
            std::printf("  %2d MiB flood of coloured build output %13.1f (%6.1f)  %10.1f (%6.1f)\n", 4 * times,
                        counter(documents, "longest_stall_ms"), counter(documents, "longest_spent_ms"),
                        counter(turns, "longest_stall_ms"), counter(turns, "longest_spent_ms"));
        }
        std::printf("\nlongest the window waited while %.0f MB/s arrive in 333-byte messages, ms on the wall clock "
                    "(of processor time)\n",
                    kPacedRate / 1e6);
        for (int kind = 0; kind < kKindCount; ++kind) {
            const std::string name = "PacedIntoTheDocuments/" + std::to_string(kind);
            const double longest = counter(name, "longest_stall_ms");
            if (longest > 0)
                std::printf("  %-42s %6.1f (%6.1f)\n", kKinds[kind].name, longest, counter(name, "longest_spent_ms"));
        }
        std::printf("  %-42s %6.1f (%6.1f)\n", "the same loop, idle (the baseline)",
                    counter("IdleEventLoop/iterations:3", "longest_stall_ms"),
                    counter("IdleEventLoop/iterations:3", "longest_spent_ms"));
    }
};
} // namespace

int main(int argc, char **argv)
{
    // The documents' receive loop and announcements run on an event loop.
    QCoreApplication app(argc, argv);
    Ratios ratios;
    return benchmain::run(argc, argv, &ratios);
}
