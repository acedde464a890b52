// The transcript of real programs' output, recorded through a pseudo-terminal of 100 columns and 30
// rows (terminal/record.sh), against libvterm alone fed the same bytes: the rows it scrolled off and
// the rows of its screen, from the top down to the last that is not blank. The transcript's lines
// are cut back into rows of the terminal's width for the comparison, so the rows must match however
// the transcript joined them; which rows it joins is checked by the cases that follow.

#include "TerminalReference.h"
#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr int kColumns = ShellTranscript::kColumns;
constexpr int kRows = ShellTranscript::kRows;
constexpr quint8 kOut = 1;

QByteArray recorded(const char *name)
{
    QFile file(QStringLiteral(HUB_TERMINAL_LOGS "/%1.log").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The transcript's lines cut into rows as a terminal of the same width wraps them.
QStringList rowsOf(const ShellTranscript &transcript)
{
    const QByteArray text = transcript.utf8();
    if (text.isEmpty())
        return {};
    TerminalReference rows(kColumns, kRows);
    rows.write(QByteArray(text).replace("\n", "\r\n"));
    return rows.rows();
}

std::string joined(const QStringList &rows)
{
    return rows.join(QLatin1Char('\n')).toStdString();
}

// A test name for a log: its file name without the dashes a test name cannot hold.
std::string logName(const ::testing::TestParamInfo<const char *> &info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class ReferenceTerminal : public ::testing::TestWithParam<const char *>
{
};

// The log whole, in the 333-byte messages a remote shell's channel may bring, and in messages cut at
// random (characters and sequences split between them); the rows are compared at the end of every
// 333-byte message and of every eighth random one.
TEST_P(ReferenceTerminal, TranscriptReadsAsTheTerminalShowedIt)
{
    const QByteArray bytes = recorded(GetParam());
    ASSERT_FALSE(bytes.isEmpty());
    {
        TerminalReference reference(kColumns, kRows);
        reference.write(bytes);
        ShellTranscript transcript(LocalScreen::factory());
        transcript.append(bytes, kOut);
        ASSERT_EQ(joined(rowsOf(transcript)), joined(reference.rows()));
    }
    QRandomGenerator random(20261211);
    for (int round = 0; round < 8; ++round) {
        TerminalReference reference(kColumns, kRows);
        ShellTranscript transcript(LocalScreen::factory());
        for (int message = 0, at = 0; at < bytes.size(); ++message) {
            const int size = std::min<int>(round == 0 ? 333 : random.bounded(1, 80), int(bytes.size()) - at);
            const QByteArrayView piece = QByteArrayView(bytes).sliced(at, size);
            reference.write(piece);
            transcript.append(piece, kOut);
            at += size;
            if (round == 0 || message % 8 == 0 || at == bytes.size()) {
                ASSERT_EQ(joined(rowsOf(transcript)), joined(reference.rows())) << "round " << round << ", byte " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, ReferenceTerminal,
                         ::testing::Values("colours", "progress", "spinner", "edited", "apt-install", "apt-purge",
                                           "rich-progress", "tqdm-nested", "rich-status", "readline", "inserted", "less",
                                           "vi", "ninja"),
                         logName);

QStringList linesOf(const char *name)
{
    ShellTranscript transcript(LocalScreen::factory());
    transcript.append(recorded(name), kOut);
    return QString::fromUtf8(transcript.utf8()).split(QLatin1Char('\n'));
}

// What each program leaves in the transcript, line for line, where redraws, erases and full-screen
// programs used to leave their every state.
TEST(ReferenceTerminal, RedrawingProgramsLeaveWhatTheTerminalShows)
{
    const QStringList progress = linesOf("rich-progress");
    ASSERT_EQ(progress.size(), 4) << progress.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(progress[0].startsWith(QStringLiteral("Downloading")));
    EXPECT_TRUE(progress[1].startsWith(QStringLiteral("Unpacking")));
    EXPECT_TRUE(progress[2].startsWith(QStringLiteral("Installing")));
    EXPECT_EQ(progress[3], QStringLiteral("installed"));

    const QStringList nested = linesOf("tqdm-nested");
    ASSERT_EQ(nested.size(), 2) << nested.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(nested[0].startsWith(QStringLiteral("outer: 100%")));
    EXPECT_EQ(nested[1], QStringLiteral("done"));

    QStringList status = linesOf("rich-status");
    EXPECT_EQ(status, (QStringList{QStringLiteral("resolved package-0"), QStringLiteral("resolved package-1"),
                                   QStringLiteral("resolved package-2"), QStringLiteral("resolved package-3"),
                                   QStringLiteral("resolved package-4"), QStringLiteral("resolved")}));

    // The pager's and the editor's screens are gone: only the commands around them stay.
    EXPECT_EQ(linesOf("less"), (QStringList{QStringLiteral("$ echo before"), QStringLiteral("before"),
                                            QStringLiteral("$ less /tmp/hub-paged.txt"), QStringLiteral("$ echo after"),
                                            QStringLiteral("after"), QStringLiteral("$ exit"), QStringLiteral("exit")}));
    EXPECT_EQ(linesOf("vi"), (QStringList{QStringLiteral("$ echo before"), QStringLiteral("before"),
                                          QStringLiteral("$ vi /tmp/hub-edited.txt"), QStringLiteral("$ echo after"),
                                          QStringLiteral("after"), QStringLiteral("$ exit"), QStringLiteral("exit")}));
}

// A command line edited with the arrow keys reads as the command that ran: characters put in and
// taken out in its middle (redrawn, or put in with insert-character), and on a line the terminal
// wrapped.
TEST(ReferenceTerminal, AnEditedCommandLineReadsAsTheCommandThatRan)
{
    const QString wrapped = QStringLiteral("echo X") + QString(110, QLatin1Char('a')) + QStringLiteral(" end");
    EXPECT_EQ(linesOf("readline"),
              (QStringList{QStringLiteral("$ echo hello world"), QStringLiteral("hello world"), QStringLiteral("$ ") + wrapped,
                           wrapped.mid(5), QStringLiteral("$ exit"), QStringLiteral("exit")}));
    EXPECT_EQ(linesOf("inserted"), (QStringList{QStringLiteral("$ echo hello world"), QStringLiteral("hello world"),
                                                QStringLiteral("$ exit"), QStringLiteral("exit")}));
}

// The proof command's echo is wrapped by the terminal at 100 columns: read as one line, it keeps the
// space between the two words, and only the command's output carries the marker.
TEST(ReferenceTerminal, EchoedProofMarkerIsNeverJoined)
{
    const QStringList lines = linesOf("edited");
    const QString marker = QStringLiteral("TAVRILO_SHELL_PROOF_0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(lines.join(QLatin1Char('\n')).count(marker), 1);
    EXPECT_TRUE(lines.contains(marker));
    EXPECT_TRUE(lines.contains(QStringLiteral("workspace-with-a-rather-long-prompt-to-push-the-command-past-the-edge $ "
                                              "printf '%s%s\\n' TAVRILO_SHELL_PROOF_ 0123456789ABCDEF0123456789ABCDEF")));
}

// Zero-width characters piled onto one character: the transcript leaves out those past the few a
// cell keeps, where libvterm alone gathers them all; both read the same, with colours, titles,
// controls and cursor moves between the marks, a drawn character ending a run, marks of other
// kinds, and fed whole or a byte at a time.
TEST(ReferenceTerminal, PiledZeroWidthCharactersReadAsTheTerminalShowedThem)
{
    const QByteArray acute = "\xCC\x81";
    const QByteArray outputs[] = {
        "e" + acute.repeated(40),
        "e" + (acute + "\x1b[1m").repeated(40) + "x" + acute.repeated(3) + "\x1b[m",
        "e" + (acute + "\a\x1b]0;t\xCC\x81\xCC\x81\a").repeated(20) + "y",
        "ab" + (acute + "\r").repeated(20) + "c" + acute.repeated(9) + "\x1b[2;1Hd" + acute.repeated(7),
        "\xE0\xA4\x95" + QByteArray("\xE2\x80\x8B\xE2\x80\x8D\xE0\xA5\x8D").repeated(10) + "\r\n",
        "\xE1\x84\x80" + QByteArray("\xE1\x85\xA1").repeated(10) + "\xC2\xAD" + acute.repeated(6),
    };
    for (const QByteArray &output : outputs) {
        TerminalReference reference(kColumns, kRows);
        reference.write(output);
        ShellTranscript whole(LocalScreen::factory());
        whole.append(output, kOut);
        EXPECT_EQ(joined(rowsOf(whole)), joined(reference.rows())) << output.toHex().constData();
        ShellTranscript apart(LocalScreen::factory());
        for (const char byte : output)
            apart.append(QByteArrayView(&byte, 1), kOut);
        EXPECT_EQ(apart.utf8(), whole.utf8()) << output.toHex().constData();
    }
}
} // namespace
