// The transcript of real programs' output, recorded through a pseudo-terminal of 100 columns and 30
// rows (terminal/record.sh), against libvterm alone fed the same bytes: the rows it scrolled off and
// the rows of its screen, from the top down to the last that is not blank. The transcript's lines
// are cut back into rows of the terminal's width for the comparison, so the rows must match however
// the transcript joined them; which rows it joins is checked by the cases that follow.

#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include <vterm.h>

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

// One row of cells as text, without trailing blanks.
QString rowText(int columns, const VTermScreenCell *cells)
{
    QString text;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell &cell = cells[column];
        if (cell.chars[0] == uint32_t(-1))
            continue; // the right half of a wide character
        if (cell.chars[0] == 0)
            text += QLatin1Char(' ');
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

int pushRow(int columns, const VTermScreenCell *cells, void *rows)
{
    static_cast<QStringList *>(rows)->append(rowText(columns, cells));
    return 1;
}

// A terminal of libvterm alone: the rows it scrolled off, then those of its screen.
class Reference
{
public:
    explicit Reference(int columns = kColumns, int rows = kRows) : m_columns(columns), m_rows(rows)
    {
        m_terminal = vterm_new(rows, columns);
        vterm_set_utf8(m_terminal, 1);
        m_screen = vterm_obtain_screen(m_terminal);
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = pushRow;
        m_callbacks = callbacks;
        vterm_screen_set_callbacks(m_screen, &m_callbacks, &m_scrolledOff);
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
    }
    ~Reference() { vterm_free(m_terminal); }
    Reference(const Reference &) = delete;
    Reference &operator=(const Reference &) = delete;

    // libvterm takes a character cut between two writes for an invalid one: a cut character waits
    // for its end, as the transcript's channels hold theirs back.
    void write(QByteArrayView bytes)
    {
        m_cut += bytes;
        qsizetype whole = m_cut.size();
        for (qsizetype start = m_cut.size() - 1; start >= 0 && start >= m_cut.size() - 4; --start) {
            const auto byte = static_cast<unsigned char>(m_cut[start]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (start + length > m_cut.size())
                whole = start;
            break;
        }
        vterm_input_write(m_terminal, m_cut.constData(), size_t(whole));
        m_cut.remove(0, whole);
    }

    // Scrolled off and on the screen, without the blank rows at the end.
    QStringList rows() const
    {
        QStringList rows = m_scrolledOff;
        std::vector<VTermScreenCell> cells(static_cast<size_t>(m_columns));
        for (int row = 0; row < m_rows; ++row) {
            for (int column = 0; column < m_columns; ++column)
                vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cells[size_t(column)]);
            rows += rowText(m_columns, cells.data());
        }
        while (!rows.isEmpty() && rows.constLast().isEmpty())
            rows.removeLast();
        return rows;
    }

private:
    int m_columns;
    int m_rows;
    VTerm *m_terminal = nullptr;
    VTermScreen *m_screen = nullptr;
    VTermScreenCallbacks m_callbacks{};
    QStringList m_scrolledOff;
    QByteArray m_cut;
};

// The transcript's lines cut into rows as a terminal of the same width wraps them.
QStringList rowsOf(const ShellTranscript &transcript)
{
    const QByteArray text = transcript.utf8();
    if (text.isEmpty())
        return {};
    Reference rows;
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
        Reference reference;
        reference.write(bytes);
        ShellTranscript transcript(LocalScreen::factory());
        transcript.append(bytes, kOut);
        ASSERT_EQ(joined(rowsOf(transcript)), joined(reference.rows()));
    }
    QRandomGenerator random(20261211);
    for (int round = 0; round < 8; ++round) {
        Reference reference;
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
        Reference reference;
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
