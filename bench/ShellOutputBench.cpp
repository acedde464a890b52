// The build shell's output path (per-channel UTF-8 reassembly, the terminal transcript decoder and
// the capped transcript) over terminal output cut into 1 KiB and 64 KiB messages, beside a bare
// UTF-8 validation and copy of the same messages in the same run: coloured build output with a
// control character or sequence every 36 bytes or so, a plain log, and a package manager's log with
// its progress bar redrawn below a scroll region after every line. The ratios to the bare copy follow
// the table. Then the longest the window's thread is held by a flood of output that piled up while
// it was busy: the documents' own receive loop, which takes it in slices, against the same output
// handed to the same path one message at each turn of the event loop.
#include "BenchMain.h"
#include "StallProbe.h"

#include "cloud/AgentCoreShellProtocol.h"
#include "cloud/RealtimeInbox.h"
#include "core/Json.h"
#include "workspace/NativeDocuments.h"

#include "workspace/ShellLines.h"
#include "workspace/ShellTranscript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// About 4 MiB of what a build prints: coloured status lines, progress redrawn with CR, tabs,
// box-drawing and accented characters, the odd window title.
QByteArray terminalOutput()
{
    QByteArray out;
    int line = 0;
    while (out.size() < 4 * 1024 * 1024) {
        ++line;
        switch (line % 6) {
        case 0:
            out += "\x1b[32m[" + QByteArray::number(line) + "/9000]\x1b[0m Compiling src/module_" +
                   QByteArray::number(line) + ".cpp\r\n";
            break;
        case 1:
            out += "  \xE2\x94\x82 r\xC3\xA9sum\xC3\xA9 \xE2\x86\x92 build/obj/" + QByteArray::number(line) +
                   ".o\t(\xE2\x9C\x93 cached)\n";
            break;
        case 2:
            out += "\rProgress: " + QByteArray::number(line % 100) + "% \x1b[K";
            break;
        case 3:
            out += "\x1b]0;building target " + QByteArray::number(line) + "\a";
            break;
        default:
            out += "warning: unused variable 'value_" + QByteArray::number(line) +
                   "' [-Wunused-variable] in function that does plenty of work\n";
            break;
        }
    }
    return out;
}

// About 4 MiB of plain output: a log without colours or progress lines.
QByteArray plainOutput()
{
    QByteArray out;
    for (int line = 0; out.size() < 4 * 1024 * 1024; ++line)
        out += "[" + QByteArray::number(line) + "/9000] Building CXX object src/module_" + QByteArray::number(line) +
               ".cpp.o in build/objects with the release flags\n";
    return out;
}

// About 4 MiB of a package manager's run: the scroll region set above the bottom row, then a log
// line after each redraw of the bar (cursor saved, moved below the region, bar, cursor restored).
QByteArray packageOutput()
{
    QByteArray out = "\n\x1b"
                     "7\x1b[0;29r\x1b"
                     "8\x1b[1A";
    for (int step = 0; out.size() < 4 * 1024 * 1024; ++step) {
        const int percent = step % 100;
        out += "\x1b"
               "7\x1b[30;0f\x1b[42m\x1b[30mProgress: [" +
               QByteArray::number(percent).rightJustified(3) + "%]\x1b[49m\x1b[39m [" +
               QByteArray(percent * 78 / 100, '#') + QByteArray(78 - percent * 78 / 100, '.') +
               "] \x1b"
               "8";
        out += (step % 2 == 0 ? "Unpacking package-" : "Setting up package-") + QByteArray::number(step) + " (1.0-" +
               QByteArray::number(step % 7) + ") ...\r\n";
    }
    return out;
}

// The kinds of output, the benchmarks' second argument.
enum Kind { kTerminal = 0, kPlain = 1, kPackages = 2 };

std::vector<QByteArray> messagesOf(qsizetype size, int kind = kTerminal)
{
    const QByteArray all = kind == kPlain ? plainOutput() : kind == kPackages ? packageOutput() : terminalOutput();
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
    ShellTranscript transcript;
    for (auto _ : state) {
        for (const auto &message : messages)
            transcript.append(message, 1);
        benchmark::DoNotOptimize(transcript.utf8().data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}

void BareValidateAndCopy(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    QByteArray copy(state.range(0), Qt::Uninitialized);
    qint64 invalid = 0;
    for (auto _ : state) {
        for (const auto &message : messages) {
            // Cut at arbitrary bytes, some messages end inside a character: counted, not refused.
            invalid += QByteArrayView(message).isValidUtf8() ? 0 : 1;
            std::memcpy(copy.data(), message.constData(), size_t(message.size()));
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(invalid);
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
}

// The same path with what the documents do on each announcement: the build shell panel's rows
// brought up to the transcript (finished lines appended, the open one rewritten, cut ones dropped).
// 4 MiB of output through the 256 KiB cap, one announcement per message (the documents announce at
// most every 50 ms).
void OutputPathWithRows(benchmark::State &state)
{
    const auto messages = messagesOf(state.range(0), int(state.range(1)));
    ShellTranscript transcript;
    ShellLines rows;
    for (auto _ : state) {
        for (const auto &message : messages) {
            transcript.append(message, 1);
            rows.sync(transcript);
        }
        benchmark::DoNotOptimize(rows.rowCount());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * totalBytes(messages));
    state.counters["messages"] = double(messages.size());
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
    qsizetype queued() const { return m_inbox.size(); }

private:
    RealtimeInbox m_inbox;
};

// `mebibytes` of coloured build output in messages of 65,535 bytes on standard output, and a last
// line after them.
std::vector<QByteArray> floodOf(qint64 mebibytes)
{
    std::vector<QByteArray> messages;
    for (qint64 four = 0; four < mebibytes / 4; ++four)
        for (QByteArray &message : messagesOf(65535))
            messages.push_back(char(AgentCoreShellProtocol::standardOutput) + std::move(message));
    messages.push_back(QByteArray(1, char(AgentCoreShellProtocol::standardOutput)) + "\x1b[32mFLOOD DONE\x1b[0m\r\n");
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

// A flood of coloured build output (the argument: how many MiB) all waiting when the shell's
// receive loop gets to run (the window was busy while it came), through the documents as the window
// has them: the longest stretch in which the event loop ran nothing else until the rows end with the
// last line.
void FloodIntoTheDocuments(benchmark::State &state)
{
    const std::vector<QByteArray> flood = floodOf(state.range(0));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<WaitingSocket> socket;
        NativeDocuments::Options options;
        options.socketFactory = [&socket] { return socket = std::make_shared<WaitingSocket>(); };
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
        NativeDocuments documents(options);
        HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("shell-bench")}});
        configuration.tenantID = QStringLiteral("tenant-1");
        documents.configure(configuration, QStringLiteral("session-1"),
                            [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("token"); });
        QCoro::waitFor(documents.openShell());
        socket->deliver(QByteArray(1, char(AgentCoreShellProtocol::statusChannel)) +
                        R"({"status":"Success","metadata":{"shellId":"shell-1"}})");
        runUntil([&] { return documents.shellReady(); });
        for (const QByteArray &message : flood)
            socket->deliver(message);
        benchmodel::StallProbe probe;
        state.ResumeTiming();
        probe.start();
        runUntil([&] { return socket->queued() == 0 && endsWithTheLastLine(*documents.shellLines()); });
        longest = std::max(longest, probe.longestMs());
        state.PauseTiming();
        socket->cancel(ShellSocket::kCloseNormal);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["messages"] = double(flood.size());
}

// The baseline: the same messages handed to the same path (transcript, rows brought up to it a few
// times a second, as the documents announce) one at each turn of the event loop.
void FloodOneMessageATurn(benchmark::State &state)
{
    const std::vector<QByteArray> flood = floodOf(state.range(0));
    double longest = 0;
    for (auto _ : state) {
        ShellTranscript transcript;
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
    }
    state.counters["longest_stall_ms"] = longest;
}

// Arguments: the message size, and the kind of output (0 coloured terminal output, 1 plain, 2 a
// package manager's bar below its log).
BENCHMARK(BareValidateAndCopy)
    ->ArgsProduct({{1024, 65535}, {kTerminal, kPlain, kPackages}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OutputPath)->ArgsProduct({{1024, 65535}, {kTerminal, kPlain, kPackages}})->Unit(benchmark::kMillisecond);
BENCHMARK(OutputPathWithRows)->ArgsProduct({{65535}, {kTerminal, kPlain, kPackages}})->Unit(benchmark::kMillisecond);
BENCHMARK(FloodIntoTheDocuments)->Arg(4)->Arg(32)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FloodOneMessageATurn)->Arg(4)->Arg(32)->Iterations(5)->Unit(benchmark::kMillisecond);
class Ratios : public benchmain::RatioReporter
{
    void printRatios() override
    {
        static const char *const kinds[] = {"coloured", "plain", "package manager"};
        for (const int size : {1024, 65535})
            for (int kind = kTerminal; kind <= kPackages; ++kind) {
                const std::string args = "/" + std::to_string(size) + "/" + std::to_string(kind);
                const double bare = seconds("BareValidateAndCopy" + args);
                const double path = seconds("OutputPath" + args);
                if (bare > 0 && path > 0)
                    std::printf("%s output in %d-byte messages: %.2fx a bare UTF-8 copy\n", kinds[kind], size,
                                path / bare);
            }
        for (const int mebibytes : {4, 32}) {
            const std::string args = "/" + std::to_string(mebibytes);
            const double taken = counter("FloodIntoTheDocuments" + args, "longest_stall_ms");
            const double handed = counter("FloodOneMessageATurn" + args, "longest_stall_ms");
            if (taken > 0 && handed > 0)
                std::printf("%d MiB of output that piled up: the window waited at most %.1f ms, %.2fx the %.1f ms of "
                            "one message at each turn of the loop\n",
                            mebibytes, taken, taken / handed, handed);
        }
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
