// The build shell's screen in a process of its own: a screen that fails, whatever the way, costs only
// the screen. The transcript keeps what was shown, says where drawing stopped, and a new screen
// draws what follows, while the shell, its status and the model go on; failures that keep coming end
// in plain text, never in a loop of restarts.

#include "WorkspaceFakes.h"
#include "support/TestSupport.h"
#include "workspace/ScreenProcess.h"
#include "workspace/ShellTranscript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace workspacefakes;
using testsupport::waitUntil;

namespace
{
constexpr quint8 kOut = 1;

// The screen programs this process started that still run.
std::vector<pid_t> screenProcesses()
{
    std::vector<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // The state (a zombie is gone already) and the parent.
        if (line.contains("(tavrilo-hub-scr") && fields.size() > 1 && fields[0] != "Z" &&
            fields[1].toInt() == ::getpid())
            found.push_back(pid);
    }
    return found;
}

int count(const QString &text, const QString &part)
{
    return int(text.count(part));
}

struct Signal
{
    const char *name;
    int number;
};

class ShellScreenKilled : public ::testing::TestWithParam<Signal>
{
protected:
    void SetUp() override { fakes.configure(); }
    NativeDocuments &model() { return *fakes.model; }
    ModelOnFakes fakes;
};

// Killed in the middle of a flood, the screen's process is replaced: the transcript keeps what it
// showed, one line says the output after it could not be drawn, and later output is drawn by the new
// screen; the shell stays connected and ready.
TEST_P(ShellScreenKilled, CostsOnlyTheScreen)
{
    fakes.openReadyShell();
    fakes.socket().deliver(output(1, "$ make\r\nbefore\r\n"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText().contains(QStringLiteral("before")); }));
    const std::vector<pid_t> first = screenProcesses();
    ASSERT_EQ(first.size(), 1U);

    // Killed once some of the flood is drawn, with more of it on its way.
    for (int message = 0; message < 40; ++message) {
        QByteArray lines;
        for (int line = 0; line < 100; ++line)
            lines += "\x1b[1;32m   Compiling\x1b[0m unit " + QByteArray::number(message * 100 + line) + "\r\n";
        fakes.socket().deliver(output(1, lines));
    }
    ASSERT_TRUE(waitUntil([&] { return model().shellText().contains(QStringLiteral("unit 150\n")); }));
    ::kill(first.front(), GetParam().number);
    fakes.socket().deliver(output(1, "after\r\n"));
    ASSERT_TRUE(waitUntil([&] { return model().shellText().contains(QStringLiteral("after")); }));
    fakes.socket().deliver(output(1, "$ echo drawn\r\n\x1b[1mdrawn\x1b[0m\r\n$ "));

    const QString notice = QString::fromUtf8(ShellTranscript::kRestartedNotice);
    ASSERT_TRUE(waitUntil([&] { return model().shellText().endsWith(QStringLiteral("\ndrawn\n$")); }))
        << model().shellText().right(300).toStdString();
    const QString text = model().shellText();
    EXPECT_EQ(count(text, notice), 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("$ make\nbefore\n"))) << text.left(80).toStdString();
    // The output the screen had not drawn is under the notice, as plain text.
    EXPECT_LT(text.indexOf(notice), text.indexOf(QStringLiteral("\nafter\n")));
    EXPECT_EQ(model().shellStatus(), QStringLiteral("Connected"));
    EXPECT_TRUE(model().shellReady());
    const std::vector<pid_t> second = screenProcesses();
    ASSERT_EQ(second.size(), 1U);
    EXPECT_NE(second.front(), first.front());
}

INSTANTIATE_TEST_SUITE_P(Table, ShellScreenKilled,
                         ::testing::Values(Signal{"Killed", SIGKILL}, Signal{"Segfault", SIGSEGV}),
                         [](const ::testing::TestParamInfo<Signal> &info) { return std::string(info.param.name); });

// Each failure restarts the screen up to kMaximumRestarts times; after the next, the output is shown
// as plain text, its sequences removed, and no screen starts again.
TEST(ShellScreenFailures, ThatKeepComingEndInPlainText)
{
    ShellTranscript transcript;
    for (int failure = 0; failure <= ShellTranscript::kMaximumRestarts; ++failure) {
        const QByteArray mark = "drawn " + QByteArray::number(failure);
        transcript.append("\x1b[1m" + mark + "\x1b[0m\r\n", kOut);
        ASSERT_TRUE(waitUntil([&] { return transcript.utf8().endsWith(mark); }));
        const std::vector<pid_t> screens = screenProcesses();
        ASSERT_EQ(screens.size(), 1U);
        ::kill(screens.front(), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return transcript.restarts() > failure || transcript.plain(); }));
    }
    EXPECT_EQ(transcript.restarts(), ShellTranscript::kMaximumRestarts);
    EXPECT_TRUE(transcript.plain());
    transcript.append("\x1b[31mred\x1b[0m and \x1b]0;title\x07plain\r\nnext", kOut);
    transcript.resize(40, 10);
    transcript.finish();
    QByteArray expected;
    for (int failure = 0; failure <= ShellTranscript::kMaximumRestarts; ++failure) {
        expected += "drawn " + QByteArray::number(failure) + '\n';
        expected += (failure < ShellTranscript::kMaximumRestarts ? ShellTranscript::kRestartedNotice
                                                                 : ShellTranscript::kPlainNotice) +
                    '\n';
    }
    EXPECT_EQ(transcript.utf8(), expected + "red and plain\nnext");
    EXPECT_TRUE(screenProcesses().empty());
}

struct Misbehaving
{
    const char *name;
    const char *program;
};

class ShellScreenMisbehaving : public ::testing::TestWithParam<Misbehaving>
{
};

// A screen that spins over its output, or answers for output it was never sent, is stopped and
// replaced like one that ended.
TEST_P(ShellScreenMisbehaving, IsStoppedAndReplaced)
{
    const QString program = QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(GetParam().program);
    int made = 0;
    ShellTranscript transcript([&]() -> std::unique_ptr<ScreenDrawing> {
        // The first screen misbehaves; the next is the real one.
        if (made++ == 0)
            return std::make_unique<ScreenProcess>(program, std::chrono::milliseconds(200));
        return std::make_unique<ScreenProcess>();
    });
    transcript.append("\x1b[1mundrawn\x1b[0m\r\n", kOut);
    ASSERT_TRUE(waitUntil([&] { return transcript.restarts() == 1; }));
    EXPECT_EQ(transcript.undrawn(), 0);
    transcript.append("drawn\r\n", kOut);
    ASSERT_TRUE(waitUntil([&] { return transcript.utf8().endsWith("\ndrawn"); }));
    // What it had not drawn is shown as plain text under the notice, the rest drawn by the next.
    EXPECT_EQ(transcript.utf8(), ShellTranscript::kRestartedNotice + "\nundrawn\ndrawn");
}

INSTANTIATE_TEST_SUITE_P(Table, ShellScreenMisbehaving,
                         ::testing::Values(Misbehaving{"Spinning", "fake_screen_busy"},
                                           Misbehaving{"AnsweringForOutputNeverSent", "fake_screen_liar"}),
                         [](const ::testing::TestParamInfo<Misbehaving> &info) { return std::string(info.param.name); });

// A flood of empty lines is counted, not sent line by line: the transcript ends as if each had
// been, its last cap of bytes and the count of those cut alike.
TEST(ShellScreenFloods, OfEmptyLinesEndAsIfEachWereSent)
{
    ShellTranscript transcript;
    transcript.append("first\r\n", kOut);
    const QByteArray empty = QByteArray("\r\n").repeated(30000);
    for (int message = 0; message < 20; ++message)
        transcript.append(empty, kOut);
    transcript.append("last", kOut);
    ASSERT_TRUE(waitUntil([&] { return transcript.utf8().endsWith("last"); }));
    EXPECT_EQ(transcript.utf8(), QByteArray(ShellTranscript::kMaximumBytes - 4, '\n') + "last");
    // Every byte ever appended is either kept or counted as cut.
    EXPECT_EQ(transcript.cutBytes() + transcript.finished().size() + transcript.open().size(),
              qint64(std::string_view("first\n").size()) + 600000 + 4);
}

// A screen program that cannot be started at all is not tried again: the output is plain text.
TEST(ShellScreenFailures, AScreenThatCannotStartLeavesPlainText)
{
    ShellTranscript transcript([] { return std::make_unique<ScreenProcess>(QStringLiteral("/nonexistent/screen")); });
    transcript.append("a\x1b[1mb\x1b[0m\r\nc", kOut);
    const QByteArray text = transcript.utf8();
    EXPECT_TRUE(text.startsWith("The shell's screen could not be started (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("), so its output is shown as plain text.\nab\nc")) << text.toStdString();
    EXPECT_TRUE(transcript.plain());
}
} // namespace
