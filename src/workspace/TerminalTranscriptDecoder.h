#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

class TerminalBarRedraw;

// Where the cursor stands at the end of a transcript, which the output channels of one terminal
// share, as they share one screen. The text ends with the log's last line, `length` bytes, and when
// a bar is shown, `bar` bytes more: a line feed and the bar's text. The cursor is on the log's line,
// `afterCursor` bytes before its end, or on the bar, `barAfterCursor` bytes before the bar's end.
//
// The bar is the row a program keeps below a scroll region for its progress (a package manager's
// "Progress: [ 20%]"): it moves the cursor below the region, draws, and restores the cursor. A
// terminal shows the log scrolling above and the bar's latest state at the bottom, so the
// transcript keeps the bar once, after the log, rewriting it in place, until it is erased.
struct TerminalLine
{
    qsizetype length = 0;
    qsizetype afterCursor = 0;
    qsizetype bar = 0; // 0: no bar
    qsizetype barAfterCursor = 0;
    int regionBottom = 0; // the scroll region's last row; 0: none set
    bool onBar = false;

    bool operator==(const TerminalLine &) const = default;
};

// Turns terminal output into a plain transcript that reads as the terminal showed it, without being
// a terminal: control sequences (CSI, OSC, device control and the other control strings, character
// set designations) and control characters leave nothing, and the cursor moves on the last line
// only. A carriage return goes back to the start of the line and what follows overwrites it, a
// backspace moves back one character; erase in line, delete character and the cursor's moves along
// the line are applied; a line feed ends the line. No screen and no width: a long line stays one
// line. Of the rows, only a bar below a scroll region is kept apart (see TerminalLine), and a
// cursor move up onto a blank line just left, as programs do to make room for such a bar. Its
// state survives between calls, so a sequence split across messages is still handled. A value:
// each copy evolves on its own.
class TerminalTranscriptDecoder
{
public:
    // Longest bar kept, in bytes: a terminal's bar is one row; what would make it longer is dropped.
    static constexpr qsizetype kMaximumBar = 4096;

    // Applies `utf8`, which must be valid UTF-8 for the text to be right (ill-formed input is read
    // without harm), to `out`, whose last lines and cursor `line` describes; `out` grows by at most
    // `utf8`'s size. One pass, constant work per byte but for the line edits, which move the rest
    // of the line only. Returns false when `utf8` is known to be well-formed: every byte past ASCII
    // was in text, in characters checked on the way (true may also be returned for well-formed
    // input, for example for bytes past ASCII inside a sequence).
    bool append(QByteArrayView utf8, QByteArray &out, TerminalLine &line);
    // The same, with a line of the decoder's own: for a text that only this decoder writes.
    bool append(QByteArrayView utf8, QByteArray &out) { return append(utf8, out, m_line); }
    // Before another decoder writes to the same `line`: a redraw of the bar that the last input was
    // cut in, taken only as far as it went, is read the long way, which leaves the cursor on the
    // bar as a terminal's would be.
    void settle(QByteArray &out, TerminalLine &line);
    bool hasCutRedraw() const { return !m_cutRedraw.empty(); }

    bool operator==(const TerminalTranscriptDecoder &) const = default;

    // The state an append may change, kept by a caller that may have to put it back should the
    // input turn out ill-formed: a copy without an allocation, unlike the decoder's own.
    struct Saved;
    // Keeps the state in `saved`; false, keeping nothing, where it does not fit (a redraw cut
    // longer than `Saved` holds).
    bool save(Saved &saved) const;
    void restore(const Saved &saved);

    // The bytes at the end of `text` (which `line` describes) that later output may still change:
    // the log's last line, the bar, and a blank line above the log's line that a move up may take
    // back. Everything before them stays as it is.
    static qsizetype openBytes(QByteArrayView text, const TerminalLine &line);

    struct Screen;
    // Where the text is written during one append: the last line from `lineStart` to `end`, the
    // cursor at `at`; the rest of what the cursor's moves between the rows need in `screen`.
    struct Cursor
    {
        char *lineStart;
        char *at;
        char *end;
        Screen *screen;
    };

private:
    enum class State {
        text,
        escape,              // after ESC
        escapeIntermediate,  // after ESC and an intermediate byte ("(", ")", "#", ...)
        csi,                 // after ESC "["
        osc,                 // after ESC "]"
        oscEscape,           // after ESC inside an OSC
        controlString,       // after ESC "P", "X", "^" or "_"
        controlStringEscape, // after ESC inside such a string
    };

    // append(), or with `settling` the redraw cut short read the long way, with no input.
    bool decode(QByteArrayView utf8, QByteArray &out, TerminalLine &line, bool settling);
    // Takes the bytes of a control sequence from `p` on, until the text state or `end`; returns
    // where it stopped.
    const unsigned char *consumeSequence(const unsigned char *p, const unsigned char *end, Cursor &cursor,
                                         bool &unchecked);
    // Takes text, and the sequences within it, from `p` on until `end` or until a sequence goes on
    // past it; returns where it stopped.
    const unsigned char *takeText(const unsigned char *p, const unsigned char *end, Cursor &cursor, bool &unchecked);
    // Applies the control sequence that ended with `final`.
    void applyControlSequence(unsigned char final, Cursor &cursor) const;

    State m_state = State::text;
    // The first two parameters of the control sequence being read (-1: none), which of them is being
    // read (2: past them), and whether the sequence is private or has intermediates, which the
    // decoder leaves alone.
    int m_parameters[2] = {-1, -1};
    int m_parameterIndex = 0;
    bool m_privateSequence = false;
    TerminalLine m_line;
    // The start of a redraw of the bar that the last input ended in, from the "7" after its ESC:
    // what it wrote over the bar so far was written, the rest comes with the next input. (A vector:
    // kept and emptied in place, with no call, as it is on most messages of a package manager.)
    std::vector<unsigned char> m_cutRedraw;
    // Which redraw remembered m_cutRedraw was found to fit as far as it went (0: none): the rest
    // of it is then compared and taken alone (see TerminalBarRedraw::resume).
    quint64 m_cutChecked = 0;

public:
    struct Saved
    {
        static constexpr qsizetype kMaximumCut = 512;
        State state;
        int parameters[2];
        int parameterIndex;
        bool privateSequence;
        TerminalLine line;
        quint64 cutChecked;
        qsizetype cutSize;
        unsigned char cut[kMaximumCut]; // the first `cutSize` only
    };

private:
    // The last redraw of the bar taken in one go, kept to take the next one by comparison. Only a
    // cache, which the next redraw's bytes are checked against before it is used: a copy of the
    // decoder starts without it (and an assignment keeps the one it has), and equality ignores it.
    struct RememberedRedraw
    {
        RememberedRedraw();
        RememberedRedraw(const RememberedRedraw &);
        RememberedRedraw &operator=(const RememberedRedraw &);
        ~RememberedRedraw();
        bool operator==(const RememberedRedraw &) const { return true; }

        std::unique_ptr<TerminalBarRedraw> redraw;
    };
    RememberedRedraw m_lastRedraw;
};
