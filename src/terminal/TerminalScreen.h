#pragma once

#include "terminal/TerminalParse.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

struct VTerm;
struct VTermScreen;

// The remote shell's terminal as it shows its output: a screen of the shell's own size, kept by
// libvterm, which follows the cursor in every direction, erases, inserts and deletes characters and
// lines, scrolls regions, saves and restores the cursor and switches to the alternate screen. A row
// that scrolls off the top of the (primary) screen is handed to `ScrolledOff`, the transcript's
// history; what the rows of the screen show is read with `text()`.
//
// The rows a line too long for the screen was wrapped onto read as one line. libvterm's screen does
// not say which rows were wrapped, so the screen watches for it: a character that lands at the start
// of the row below the one whose end the last character reached, with no cursor move in between, was
// wrapped there; the mark moves with its row when rows scroll, and goes when the end of the row above
// is erased or a blank row is inserted above it.
//
// libvterm moves the whole screen up for every line that scrolls. Where a run of output only writes
// the rows it is on (see TerminalParse::batchable) and starts on the bottom row of a scroll region
// that is the whole screen, the screen is scrolled once by the run's line feeds and the run written
// from that many rows higher up: the same rows leave the top in the same order, and the same text
// ends on the same rows.
class TerminalScreen
{
public:
    // A row leaving the screen: its text (trailing erased cells dropped, written spaces kept), and
    // whether it goes on from the row handed off before it.
    using ScrolledOff = std::function<void(QByteArrayView text, bool continuesPrevious)>;

    // Sizes outside kMinimum...kMaximumSize are taken as the nearest inside it: libvterm draws a wide
    // character past the row of a screen of one column, and hands no row off a screen of one row.
    static constexpr int kMaximumSize = 1000;
    static constexpr int kMinimumColumns = 2;
    static constexpr int kMinimumRows = 2;

    TerminalScreen(int columns, int rows, ScrolledOff scrolledOff);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Takes terminal output: whole characters of well-formed UTF-8, without C1 controls (which
    // libvterm would take for characters less than a column wide).
    void write(QByteArrayView utf8);
    // The terminal's new size. Rows that no longer fit above the cursor leave the top as history;
    // columns that no longer fit are lost, as on the terminal.
    void resize(int columns, int rows);
    // The shell ended: a full-screen program's screen goes, the primary screen's rows down to the
    // last that is not blank are handed off as history, and the screen starts blank.
    void finish();
    // A blank screen of the same size, handing nothing off.
    void reset();

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    bool onAlternateScreen() const { return m_buffer == kAlternate; }

    // The lines the screen shows: rows joined where one was wrapped onto the next, each without
    // trailing blanks, without blank lines at the end, separated by line feeds.
    QByteArray text() const;
    // Whether the screen's first row goes on from the last row handed off (it was wrapped there).
    bool continuesHistory() const;

    struct Row
    {
        QByteArray text;        // trailing erased cells dropped, written spaces kept
        bool continued = false; // wrapped onto from the row above
        bool dirty = true;      // text not read since the row changed
    };
    // The rows of the screen shown, read from libvterm where they changed.
    const std::vector<Row> &shownRows() const;

private:
    struct Callbacks;
    struct Position
    {
        int row = 0;
        int column = 0;
    };
    static constexpr int kPrimary = 0;
    static constexpr int kAlternate = 1;

    void create();
    void destroy();
    // libvterm's stack holds four bytes for each byte of a write.
    static constexpr qsizetype kMaximumWrite = 16384;

    // Writes output to libvterm the ordinary way, in writes it can take.
    void writeThrough(QByteArrayView bytes);
    // One write of output, guarded (TerminalParse::guard).
    void input(QByteArrayView bytes);
    // Writes one of the screen's own questions (from ground) and returns libvterm's answer.
    QByteArray ask(QByteArrayView question);
    // Resets a scroll region or margins that a screen of the new size would not hold.
    void keepRegionWithin(int columns, int rows);
    // Scrolls by `lineFeeds` at once and writes `run` from as many rows higher up.
    void writeBatch(QByteArrayView run, int lineFeeds);
    bool onBottomRowWithoutPendingWrap() const;
    // Whether the scroll region is the whole screen, without left and right margins (libvterm is
    // asked, as a program may ask a terminal; the answer is kept until a sequence may change it).
    bool scrollRegionIsTheScreen();
    // Whether the rows from `from` to before `to` are of single width and height (libvterm keeps a
    // row's double width where rows scroll into its place).
    bool rowsOfSingleSize(int from, int to) const;
    // Hands off the blank rows of more line feeds than the screen has rows at the start of `utf8`,
    // where the screen is blank (a flood of empty lines), and returns how many bytes it took.
    qsizetype handOffBlankLines(QByteArrayView utf8);
    // Writes text that wraps onto several rows from the bottom row in one scroll, where it can, and
    // returns how many bytes it took (0: it could not).
    qsizetype writeWrapping(QByteArrayView utf8);
    // The start of `utf8` made of at most `most` code points that are one column wide and join
    // nothing (their count in `count`): its length.
    static qsizetype narrowRun(QByteArrayView utf8, qsizetype most, qsizetype &count);
    bool autowrapOn();
    bool primaryBlank() const;
    void refresh() const;
    std::vector<Row> &rowsOf(int buffer) { return m_rowsOf[buffer]; }
    std::vector<Row> &shown() { return m_rowsOf[m_buffer]; }
    const std::vector<Row> &shown() const { return m_rowsOf[m_buffer]; }
    bool lastCellBlank(int row) const;
    bool cellBlank(int row, int column) const;

    // libvterm's callbacks.
    void damaged(int startRow, int endRow, int startColumn, int endColumn);
    void moved(int destinationStart, int sourceStart, int sourceEnd, bool wholeRows);
    void cursorMoved(Position position);
    void alternateScreen(bool on);
    void resized(int rows, int columns);
    void pushed(int columns, const void *cells);

    ScrolledOff m_scrolledOff;
    int m_columns;
    int m_rows;
    VTerm *m_terminal = nullptr;
    VTermScreen *m_screen = nullptr;
    int m_buffer = kPrimary;
    // Each screen's rows; the alternate one's text is that of the screen shown while it is.
    mutable std::vector<Row> m_rowsOf[2];
    // Where the next character goes if nothing moves the cursor (past the last column after a
    // character reached the row's end), and whether a character was the last thing drawn.
    Position m_next;
    bool m_afterCharacter = false;
    // Rows handed off since libvterm last did anything else: those of one scroll go one after
    // another from the top row down.
    int m_pushed = 0;
    TerminalParse m_parse;
    QByteArray m_mended;
    // The row of libvterm's last damage, and the column it ended before.
    Position m_lastDamage;
    bool m_regionKnown = false;
    bool m_regionIsTheScreen = false;
    // libvterm's answers to the screen's own questions (other answers go nowhere).
    QByteArray m_answer;
};
