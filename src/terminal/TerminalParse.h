#pragma once

#include "terminal/TerminalMarks.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// libvterm's parser (0.1.4, the one Debian 12 ships), followed byte for byte as it takes the output
// written to it, and kept from what would crash or hang it. Every write of output goes through
// guard(), which hands back what may be written instead:
//
// - A control sequence holds at most kParameterSlots parameters: libvterm writes each further one
//   past its array (over its own callbacks and buffers). The excess is dropped, as a terminal drops
//   the parameters it cannot hold, and the sequence acts with those before it.
// - A parameter keeps at most kParameterDigits digits past its leading zeros: libvterm's sum
//   overflows past 18, and its cursor arithmetic past 9. Nine digits are far beyond any screen, so
//   a count or a position means the same; no mode or colour has more than five.
// - A repeat of the preceding character (ESC [ n b) is cancelled (its final byte becomes CAN) unless
//   libvterm's last glyph is one column wide: where it has none with a width (a new screen, a mark
//   drawn alone) libvterm repeats nothing forever, and a wide one repeated at a row's end is drawn
//   past the row.
// - A string (device control, operating-system command) ends at ESC "\" only where the "\" follows
//   its ESC in the same write: libvterm measures the string up to one byte before the "\", which is
//   -1 bytes (and a read past the write) where a control or the end of a write came between. An ESC
//   in a string waits for the next byte that is not such a control, and goes with it; the controls
//   between act first (as they would have: they do not change where the parser stands), but NUL,
//   DEL (which libvterm ignores) and BEL (a bell, which the transcript does not ring) are dropped.
// - A device control string is written as an operating-system command, which libvterm's parser
//   takes the same way: libvterm answers a status request it does not know with a printf of "%.s"
//   given a number for the string (a crash wherever printf is checked), and a program's device
//   control shows nothing (the answers go nowhere).
// - Text: libvterm decodes it in runs (one call of its decoder: up to a control, DEL, ESC or the end
//   of a write; with a character set other than UTF-8 in use, a run that starts with an ASCII byte
//   ends before the first byte past ASCII; a single shift takes one character alone), and joins
//   marks into glyphs within a run and across runs as TerminalMarks says. What it would join past a
//   cell's few, or into a glyph wider than the row, is left out. Whether a run's leading marks join
//   the last glyph depends on where the cursor stands and where that glyph ended: guard() stops for
//   the screen to say (Stop). A single shift waits for the character it applies to and goes with it
//   (it goes with that character where the character is left out).
// - A cursor restored (ESC 8) where it was saved on a larger screen is left past the rows, where the
//   next character is drawn past libvterm's buffers: guard() stops after each restore, for the
//   screen to put such a cursor back.
//
// It also reads the runs of output whose line feeds may be taken at once (see batchable).
class TerminalParse
{
public:
    static constexpr int kParameterSlots = 16;
    static constexpr int kParameterDigits = 9;
    static constexpr qsizetype kMaximumUnfinished = 4096;

    // Where guard() stopped: what the screen is to do before it gives the rest.
    enum class Stop : unsigned char {
        // Everything given was taken.
        none,
        // A run of text that drew a glyph ends here: say where libvterm put the last one
        // (glyphEnded()).
        afterGlyph,
        // A run whose first code points are marks starts here: say where the cursor is (cursorAt()).
        beforeMarks,
        // A cursor was restored: it may be off the screen.
        afterRestore,
    };
    struct Piece
    {
        // What to write to libvterm now: part of the bytes given, or mended bytes kept in `mended`.
        QByteArrayView write;
        // How many of the bytes given it stands for.
        qsizetype taken = 0;
        Stop stop = Stop::none;
    };

    // Follows `bytes`, to be written to libvterm after those followed so far, up to where the screen
    // must act (or to their end), and returns what to write in their place.
    Piece guard(QByteArrayView bytes, QByteArray &mended);
    // After Stop::afterGlyph: the last glyph written ended before `column` of `row` (libvterm's last
    // damage, its last glyph's cells).
    void glyphEnded(int row, int column);
    // After Stop::beforeMarks: where libvterm's cursor stands.
    void cursorAt(int row, int column);
    // Whether the cursor is on libvterm's last glyph, which has a width: where libvterm leaves it
    // after a glyph that reached the row's end (waiting to wrap), or where it was moved back to.
    bool cursorOnTheLastGlyph(int cursorRow, int cursorColumn) const
    {
        const int width = m_at.marks.width();
        return width > 0 && m_at.joinRow == cursorRow && m_at.joinColumn - width == cursorColumn;
    }
    // The screen's columns: no glyph is made wider.
    void setColumns(int columns) { m_at.marks.setColumns(columns); }

    bool inGround() const { return m_at.state == State::ground; }
    // Whether a single shift waits for the character it applies to.
    bool shiftHeld() const { return m_at.charsets.heldShift != 0; }
    // Whether text is decoded as UTF-8 however it is cut into writes: no table is the set in use
    // (a run that starts with an ASCII byte is decoded with the set in use, one that starts past
    // ASCII as UTF-8 to its end).
    bool textInUtf8() const { return !m_at.charsets.table[m_at.charsets.inUse]; }
    // Cancels the sequence under way (libvterm is to be given CAN) and returns the bytes it has
    // taken so far (at most kMaximumUnfinished), which guarded again bring the parser back to where
    // it stands: the screen's own questions go between two sequences.
    QByteArray cancelUnfinished();
    // Whether a sequence that may set the scroll region or its margins (or reset the terminal) went
    // by since the last call.
    bool takeRegionMayHaveChanged();

    // The length of the start of `bytes` (written from ground) that ends after a line feed and holds
    // only what never looks at the row it is written on or above it: text, carriage returns, line
    // feeds, backspaces, tabs, bells, colours and other graphic renditions, erase in line, window
    // titles, character set designations and switches of modes that change nothing drawn (bracketed
    // paste, the cursor's visibility), each sequence whole. Its line feeds (counted in
    // `lineFeeds`, at most `mostLineFeeds`) may therefore scroll the screen all at once before it is
    // written, from that many rows higher up, with the same result. libvterm remembers the row of its
    // last glyph (a later run's marks join the glyph there) without moving it as rows scroll: no
    // line's text in it starts with a mark, and unless a character follows its last line feed in
    // `bytes` (which libvterm then draws on the row it would have) it ends before the line of its
    // last text, drawn on that row. Its line feeds follow carriage returns, and it holds no marks two
    // columns wide (a glyph as wide as a screen of three columns or more has them): a cursor that
    // waits to wrap keeps waiting through a line feed on the bottom row only. 0 when it holds no line
    // feed or no such start.
    static qsizetype batchable(QByteArrayView bytes, int mostLineFeeds, int &lineFeeds);

private:
    // libvterm's parser states, and the escape of a string held back.
    enum class State : unsigned char {
        ground,
        escape,
        csiLeader,
        csiParameters,
        csiIntermediate,
        string, // device control and operating-system command, ended by BEL or ESC "\"
        stringEscape,
    };
    class Output;

    // The character sets G0 to G3 (true: a table, false: UTF-8), the one in use for text that starts
    // with an ASCII byte, and the single shift held back (2 or 3; 0: none).
    struct Charsets
    {
        std::array<bool, 4> table{};
        unsigned char inUse = 0;
        unsigned char heldShift = 0;
    };
    // Where libvterm stands, as far as it is followed.
    struct Followed
    {
        State state = State::ground;
        bool heldEscape = false;
        bool leader = false;
        // The intermediate bytes of the escape or control sequence under way, and the first.
        int intermediates = 0;
        unsigned char intermediate = 0;
        bool excessParameters = false;
        int slots = 0;
        int digits = 0;
        // The parameter under way (at most kParameterDigits digits), and whether one was the margins'
        // mode.
        int value = 0;
        bool marginsMode = false;
        bool regionMayHaveChanged = false;
        Charsets charsets;
        TerminalMarks marks;
        // The place just after libvterm's last glyph, where a run's leading marks join it: known unless
        // a run drew glyphs since the screen said. The cursor, where the screen said it.
        bool joinKnown = true;
        int joinRow = 0;
        int joinColumn = 0;
        bool cursorKnown = false;
        int cursorRow = 0;
        int cursorColumn = 0;
    };

    // A run of text from `p` (in ground, text there): follows it, leaves out what it must, and returns
    // where it ends.
    const unsigned char *takeRun(const unsigned char *p, const unsigned char *end, Output &out);
    bool startsWithMark(const unsigned char *p, const unsigned char *end) const;
    // Whether the leading marks of the run about to be taken join libvterm's last glyph.
    bool marksJoin();
    void control(unsigned char c);
    // Takes a byte of a sequence; true where guard() is to stop after it (a cursor restored).
    bool takeSequenceByte(const unsigned char *p, Output &out);
    void escapeFinal(unsigned char c);

    Followed m_at;
    // The sequence under way, as given (at most kMaximumUnfinished bytes).
    QByteArray m_unfinished;
};
