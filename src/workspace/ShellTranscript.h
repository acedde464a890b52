#pragma once

#include "terminal/CharacterChannels.h"
#include "terminal/ScreenDrawing.h"
#include "terminal/ScreenGeometry.h"
#include "terminal/ScreenWire.h"
#include "workspace/TerminalTranscriptDecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>


#include <functional>
#include <map>
#include <memory>
#include <vector>

// The build shell's transcript as the terminal showed it: the output of standard output and
// standard error, written in arrival order to one terminal screen of the shell's size, which a
// drawing keeps (by default the screen program, in a confined process of its own: no byte the
// shell sends reaches a terminal library in the hub). The transcript is the history (the lines
// that scrolled off the top of the screen, or were on it when the shell ended, kept to its last
// kMaximumBytes bytes of UTF-8) followed by the screen's lines as last drawn, and read as its last
// kMaximumBytes bytes. Kept as UTF-8 bytes, so that capping cuts bytes rather than re-encoding text.
//
// A screen that fails (its process ends or is killed, or answers what it cannot) costs only the
// screen: what it showed goes into the history, a line says that the output after it could not be
// drawn, the output it had been sent and not drawn follows as plain text (nothing is lost), and a
// new screen draws what comes after. After kMaximumRestarts such restarts for one shell the
// output after the next failure is shown as plain text, its sequences removed, and nothing restarts.
class ShellTranscript : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaximumBytes = 262144;
    static constexpr int kColumns = screengeometry::kColumns;
    static constexpr int kRows = screengeometry::kRows;
    static constexpr int kMaximumRestarts = 3;

    // The line added where a failed screen is started again, and where the output goes on as plain
    // text.
    static const QByteArray kRestartedNotice;
    static const QByteArray kPlainNotice;

    using DrawingFactory = std::function<std::unique_ptr<ScreenDrawing>()>;
    // `drawing` makes each screen a shell's output is drawn on; the screen program's by default.
    explicit ShellTranscript(DrawingFactory drawing = {}, QObject *parent = nullptr);
    ~ShellTranscript() override;

    // Takes output bytes of `channel` into the transcript; drawn now or soon after (changed()).
    void append(QByteArrayView bytes, quint8 channel);
    // The terminal's new size: rows that no longer fit above the cursor leave the top as history,
    // columns that no longer fit are lost, as on the terminal.
    void resize(int columns, int rows);

    // The transcript: valid UTF-8, at most kMaximumBytes, starting on a whole character.
    QByteArray utf8() const;
    bool isEmpty() const;
    // The lines that no later output can change, each ended by a line feed: the history but its last
    // line (which a row wrapped from it may still go on).
    QByteArrayView finished() const;
    // The bytes the cap has cut from the front since the last clear: an offset into finished() plus
    // this names the same byte however much is cut later.
    qint64 cutBytes() const;
    // What follows finished(): the history's last line and the screen's lines. Later output may
    // change any of it.
    QByteArray open() const;
    // The last kMaximumBytes of `text` (UTF-8), starting on a whole character.
    static QByteArrayView lastBytes(QByteArrayView text);

    // A new shell: no text, a blank screen, no restarts counted.
    void clear();
    // The shell ended: the screen's lines go to the history and the next output starts on a blank
    // screen; the held-back bytes of every channel are forgotten.
    void finish();

    // Bytes handed to the screen that it has not drawn yet.
    qint64 undrawn() const { return qint64(m_sent - m_drawn); }
    // How many times this shell's screen failed and was started again.
    int restarts() const { return m_restarts; }
    // Whether the output is shown as plain text (the screen failed too often, or could not start).
    bool plain() const { return m_plain; }

Q_SIGNALS:
    // The transcript's text changed.
    void changed();
    // undrawn() went down.
    void drawn();

private:
    struct PlainText;
    // Requests go to the current drawing, started first where there is none.
    void send(const QByteArray &frames);
    // Requests go to the drawing just started or current, and are kept until drawn.
    void deliver(const QByteArray &frames);
    bool startDrawing();
    void updated(screenwire::Update &&update);
    void failed(const QString &why);
    // Output shown without a screen: plain text, each sequence removed.
    void appendPlain(PlainText &plain, QByteArrayView bytes, quint8 channel);
    void scrolledOff(QByteArrayView text, bool continuesPrevious);
    // `count` blank lines handed off the top.
    void scrolledOffBlank(std::uint64_t count);
    // The primary screen's rows, down to the last that is not blank, handed to the history; the
    // screen's rows as drawn are then blank.
    void handOffScreen();
    // Cuts the front of the history to the cap.
    void trim();

    DrawingFactory m_factory;
    std::unique_ptr<ScreenDrawing> m_drawing;
    // The drawing that failed last, until the event loop runs: the failure may be reported from
    // inside it. Counts the drawings started, so that one replaced is no longer heard.
    std::unique_ptr<ScreenDrawing> m_failedDrawing;
    std::uint64_t m_drawingGeneration = 0;
    int m_columns = kColumns;
    int m_rows = kRows;
    int m_restarts = 0;
    bool m_plain = false;
    // Bytes of requests sent, and drawn, over every drawing of this shell; where the current
    // drawing's count started.
    std::uint64_t m_sent = 0;
    std::uint64_t m_drawn = 0;
    std::uint64_t m_drawingStart = 0;
    QByteArray m_frames;

    // The screens' rows as last drawn, and which is shown.
    std::vector<screenwire::Row> m_screen[2];
    bool m_alternate = false;

    // Output shown as plain text: the channels' characters, each channel's sequences, and line
    // feeds not yet taken as the start of a line (the last line is begun by text only, as a terminal
    // shows no empty line below its last output).
    struct PlainText
    {
        CharacterChannels channels;
        std::map<quint8, TerminalTranscriptDecoder> decoders;
        int lineFeeds = 1;
    };
    PlainText m_plainText;
    // The requests sent to the current screen that it has not drawn yet, from m_undrawnFrom on (the
    // front is dropped only once it is half of the buffer): what a screen that fails had not drawn is
    // shown as plain text under the notice.
    QByteArray m_undrawnFrames;
    qsizetype m_undrawnFrom = 0;

    // The history is m_buffer from m_start on: finished lines, each ended by a line feed, then from
    // m_lastLine on the last line, whose trailing blanks go once it is finished. The cut-off front
    // is dropped only once it is a few times as long as the cap, so that capping costs less than a
    // copy per byte.
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qint64 m_cut = 0;
    qsizetype m_lastLine = -1; // -1: no line yet
};
