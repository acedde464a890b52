#pragma once

#include "workspace/TerminalMarks.h"
#include "workspace/TerminalScreen.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>

// The build shell's transcript as the terminal showed it: the output of standard output and standard
// error, each channel reassembled into whole UTF-8 characters, written in arrival order to one
// terminal screen of the shell's size (TerminalScreen). The transcript is the history (the lines
// that scrolled off the top of the screen, or were on it when the shell ended, kept to its last
// kMaximumBytes bytes of UTF-8) followed by the screen's lines, and read as its last kMaximumBytes
// bytes. Kept as UTF-8 bytes, so that capping cuts bytes rather than re-encoding text.
class ShellTranscript
{
public:
    static constexpr qsizetype kMaximumBytes = 262144;
    // A channel holds back at most this many bytes of an incomplete character.
    static constexpr qsizetype kMaximumHeldBack = 4;
    // The terminal's size until the shell is told another: the size the hub gives it.
    static constexpr int kColumns = 100;
    static constexpr int kRows = 30;

    ShellTranscript();
    // Neither copied nor moved: the screen hands its rows to this object.
    ShellTranscript(const ShellTranscript &) = delete;
    ShellTranscript &operator=(const ShellTranscript &) = delete;

    // Takes output bytes of `channel` into the transcript.
    void append(QByteArrayView bytes, quint8 channel);
    // The terminal's new size (see TerminalScreen::resize).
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
    const TerminalScreen &screen() const { return m_screen; }
    // The last kMaximumBytes of `text` (UTF-8), starting on a whole character.
    static QByteArrayView lastBytes(QByteArrayView text);

    // A new shell: no text, no held-back bytes, a blank screen.
    void clear();
    // The shell ended: the screen's lines go to the history and the next output starts on a blank
    // screen; the held-back bytes of every channel are forgotten.
    void finish();

private:
    // utf8::validPrefixLength for a message of output, with a fast path for the usual ones.
    static qsizetype validPrefixOfOutput(QByteArrayView bytes);
    // Where the last character of `bytes` (not empty) starts, looking back at most
    // kMaximumHeldBack - 1 bytes.
    static qsizetype lastCharacterStart(QByteArrayView bytes);

    // Decodes the character that the held-back bytes of `heldBack` and the first of `bytes` make
    // when it is whole and well-formed, and returns the rest of `bytes`; otherwise returns `bytes`
    // and leaves everything as it was.
    QByteArrayView completeHeldBack(QByteArray &heldBack, QByteArrayView bytes);
    // Writes well-formed UTF-8 to the screen, without the C1 controls (which libvterm would take for
    // characters that move the cursor back) and the zero-width characters a cell would not keep.
    void write(QByteArrayView utf8);
    void scrolledOff(QByteArrayView text, bool continuesPrevious);
    // Cuts the front of the history to the cap.
    void trim();

    std::map<quint8, QByteArray> m_heldBack;
    TerminalMarks m_marks;
    TerminalScreen m_screen;
    // The history is m_buffer from m_start on: finished lines, each ended by a line feed, then from
    // m_lastLine on the last line, whose trailing blanks go once it is finished. The cut-off front
    // is dropped only once it is a few times as long as the cap, so that capping costs less than a
    // copy per byte.
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qint64 m_cut = 0;
    qsizetype m_lastLine = -1; // -1: no line yet
};
