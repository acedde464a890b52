#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
//   libvterm's last character is surely one column wide: the last byte of the last run of text it
//   took is ASCII. Where it has none with a width (a new screen, a mark drawn alone) libvterm repeats
//   nothing forever, and a wide character repeated at a row's end is drawn past the row. Past ASCII,
//   libvterm's width table (not ours to read) decides, and a repeat is not risked: programs repeat
//   single-byte characters only (the terminfo capability sends the character with %c).
// - A string (device control, operating-system command) ends at ESC "\" only where the "\" follows
//   its ESC in the same write: libvterm measures the string up to one byte before the "\", which is
//   -1 bytes (and a read past the write) where a control or the end of a write came between. An ESC
//   in a string waits for the next byte that is not such a control, and goes with it; the controls
//   between act first (as they would have: they do not change where the parser stands), but NUL,
//   DEL (which libvterm ignores) and BEL (a bell, which the transcript does not ring) are dropped.
// - A cursor restored (ESC 8) where it was saved on a larger screen is left past the rows, where the
//   next character is drawn past libvterm's buffers: a request that changes nothing follows the
//   restore, and libvterm puts the cursor back on the screen after it as after any sequence.
// - A device control string is written as an operating-system command, which libvterm's parser
//   takes the same way: libvterm answers a status request it does not know with a printf of "%.s"
//   given a number for the string (a crash wherever printf is checked), and a program's device
//   control shows nothing (the answers go nowhere).
//
// It also reads the runs of output whose line feeds may be taken at once (see batchable).
class TerminalParse
{
public:
    static constexpr int kParameterSlots = 16;
    static constexpr int kParameterDigits = 9;

    // Follows `bytes`, to be written to libvterm in one write after those followed so far, and
    // returns what to write in their place: `bytes` itself where nothing is to change, or the mended
    // bytes, kept in `mended`.
    QByteArrayView guard(QByteArrayView bytes, QByteArray &mended);
    bool inGround() const { return m_state == State::ground; }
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
    // written, from that many rows higher up, with the same result. 0 when it holds no line feed.
    static qsizetype batchable(QByteArrayView bytes, int mostLineFeeds, int &lineFeeds);

    static constexpr qsizetype kMaximumUnfinished = 4096;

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

    // Follows the text libvterm takes from `begin` to `end` (in ground, in one write).
    void followText(const unsigned char *begin, const unsigned char *end);
    void takeSequenceByte(const unsigned char *p, Output &out);

    State m_state = State::ground;
    bool m_heldEscape = false;
    bool m_leader = false;
    bool m_intermediates = false;
    bool m_excessParameters = false;
    int m_slots = 0;
    int m_digits = 0;
    // The parameter under way (at most kParameterDigits digits), and whether one was the margins'
    // mode.
    int m_value = 0;
    bool m_marginsMode = false;
    // Whether libvterm's last character has a width (its repeat is safe), and whether a single shift
    // waits for the next character (libvterm then takes that character apart from the text after it).
    bool m_repeatable = false;
    bool m_singleShift = false;
    bool m_regionMayHaveChanged = false;
    // The sequence under way, as given (at most kMaximumUnfinished bytes).
    QByteArray m_unfinished;
};
