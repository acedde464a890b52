#pragma once

#include "workspace/TerminalTranscriptDecoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>

// The build shell's transcript: the output of standard output and standard error, each channel
// reassembled into whole UTF-8 characters and cleaned by a decoder of its own, appended to one text
// in arrival order and capped at its last kMaximumBytes bytes of UTF-8. Kept as UTF-8 bytes, so
// that capping cuts bytes rather than re-encoding text.
class ShellTranscript
{
public:
    static constexpr qsizetype kMaximumBytes = 262144;
    // A channel holds back at most this many bytes of an incomplete character.
    static constexpr qsizetype kMaximumHeldBack = 4;
    // Open bytes (the last line, a bar) up to this long are copied before a message is applied, to
    // be put back when the message turns out ill-formed; longer ones have the message checked first.
    static constexpr qsizetype kLineKeptForUndo = 512;

    ShellTranscript() = default;
    // Neither copied nor moved: it keeps a pointer into its own channels.
    ShellTranscript(const ShellTranscript &) = delete;
    ShellTranscript &operator=(const ShellTranscript &) = delete;

    // Takes output bytes of `channel` into the transcript.
    void append(QByteArrayView bytes, quint8 channel);

    // The transcript: valid UTF-8, at most kMaximumBytes, starting on a whole character.
    QByteArrayView utf8() const { return QByteArrayView(m_buffer).sliced(m_start); }
    bool isEmpty() const { return m_start == m_buffer.size(); }
    // The bytes the cap has cut from the front since the last clear: an offset into utf8() plus this
    // names the same byte however much is cut later.
    qint64 cutBytes() const { return m_cut; }
    // The bytes at the end that later output may still change: the line the cursor is on, with the
    // bar a program keeps at the bottom, and a blank line that a move up may take back (see
    // TerminalTranscriptDecoder). What comes before them stays as it is.
    qsizetype openBytes() const { return TerminalTranscriptDecoder::openBytes(utf8(), m_line); }

    // A new shell: no text, no held-back bytes, fresh decoders.
    void clear();
    // Forgets the held-back bytes and decoder states of every channel; the text and the cursor on
    // its last line stay (a redraw of the bar cut short is read the long way first).
    void resetChannels();

private:
    // utf8::validPrefixLength for a message of output, with a fast path for the usual ones.
    static qsizetype validPrefixOfOutput(QByteArrayView bytes);
    // Where the last character of `bytes` (not empty) starts, looking back at most
    // kMaximumHeldBack - 1 bytes.
    static qsizetype lastCharacterStart(QByteArrayView bytes);

    struct Channel
    {
        QByteArray heldBack;
        TerminalTranscriptDecoder decoder;
    };

    // Decodes the character that the held-back bytes of `state` and the first of `bytes` make when
    // it is whole and well-formed, and returns the rest of `bytes`; otherwise returns `bytes` and
    // leaves everything as it was.
    QByteArrayView completeHeldBack(Channel &state, QByteArrayView bytes);

    void trim();

    std::map<quint8, Channel> m_channels;
    // The channel of the last output (its node in m_channels), which the next usually shares.
    Channel *m_lastChannel = nullptr;
    quint8 m_lastChannelId = 0;
    // The cursor on the last line (or the bar), which both channels write to as to one screen.
    TerminalLine m_line;
    // The transcript is m_buffer from m_start on; the cut-off front is dropped only once it is a few
    // times as long as the cap, so that capping costs less than a copy per byte appended.
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qint64 m_cut = 0;
};
