#pragma once

// What the terminal transcript decoder's cursor does to the transcript's last line and to the bar
// below the log: moves along the line, writes over it, erases, and the moves between the log's line
// and the bar. Inline, in a header of their own: the decoder's text state calls them on its way
// through every line, where a call that is not inlined would cost on each byte it moves.
#include "core/Utf8.h"
#include "workspace/TerminalBarRedraw.h"
#include "workspace/TerminalScan.h"
#include "workspace/TerminalTranscriptDecoder.h"

#include <QtGlobal>

#include <cstring>
#include <memory>

// What the cursor's moves between the log's line and the bar need during one append. The line the
// cursor is on is always the text's last, so that the usual case, text written at the end, needs
// no look at the rows: while the cursor is on the log's line the bar waits here, and while it is on
// the bar the log's line is what `line` says before it.
struct TerminalTranscriptDecoder::Screen
{
    Screen(TerminalLine &terminal, const char *start, std::unique_ptr<TerminalBarRedraw> &lastRedraw)
        : line(terminal), text(start), remembered(&lastRedraw)
    {}

    TerminalLine &line;
    const char *text; // the text's first byte
    // The last redraw of the bar taken in one go, if one is remembered (see TerminalBarRedraw).
    std::unique_ptr<TerminalBarRedraw> *remembered;
    // Whether a redraw that the input ends in may be taken as far as it goes, and where such a
    // redraw starts (its "7").
    bool mayCut = true;
    const unsigned char *cutRedraw = nullptr;
    // Which redraw remembered the cut one was compared with as far as it went (0: none).
    quint64 cutChecked = 0;
    // A redraw taken by comparison with the one remembered whose runs of text are not yet written
    // over the bar waiting aside: its bytes from `pendingFrom` on (the rest of one cut by the last
    // input, or all of it). The next whole redraw writes over the same bytes, so of a row of them
    // only the last is written, by whatever reads or changes the bar next.
    const unsigned char *pendingRedraw = nullptr;
    qsizetype pendingFrom = 0;
    // A redraw that the input ends in, taken by comparison as far as it goes (`pendingCutSize`
    // bytes), whose runs are written after those of `pendingRedraw`.
    const unsigned char *pendingCut = nullptr;
    qsizetype pendingCutSize = 0;

    bool hasPendingRedraw() const { return pendingRedraw != nullptr || pendingCut != nullptr; }
    // The bar's text while the cursor is on the log's line; -1: no bar.
    qsizetype liftedSize = -1;
    // Whether the bar waiting aside is known to be ASCII, which a redraw in one go needs: checked
    // once, then kept true by such redraws, which write ASCII only.
    bool liftedAscii = false;
    // How far past the text a copy in blocks may write.
    static constexpr qsizetype kCopiedPast = 16;
    // Left uninitialised: an append without a bar never touches it.
    char lifted[kMaximumBar + kCopiedPast];
};

namespace terminalcursor
{
using Cursor = TerminalTranscriptDecoder::Cursor;
using Screen = TerminalTranscriptDecoder::Screen;
using utf8::isContinuation;

// Moves the cursor `count` characters back, not past the start of the line.
inline void moveBack(Cursor &cursor, int count)
{
    for (; count > 0 && cursor.at > cursor.lineStart; --count) {
        do
            --cursor.at;
        while (cursor.at > cursor.lineStart && isContinuation(static_cast<unsigned char>(*cursor.at)));
    }
}

// Moves the cursor `count` characters on, not past the end of the line.
inline char *characterAfter(const Cursor &cursor, char *at, int count)
{
    for (; count > 0 && at < cursor.end; --count) {
        do
            ++at;
        while (at < cursor.end && isContinuation(static_cast<unsigned char>(*at)));
    }
    return at;
}

// Replaces the bytes from `from` to `to` of the line by `length` bytes (not yet written), moving the
// rest of the line.
inline void replaceRange(Cursor &cursor, char *from, char *to, qsizetype length)
{
    if (to - from != length) {
        std::memmove(from + length, to, size_t(cursor.end - to));
        cursor.end += length - (to - from);
    }
}

// Writes one character at the cursor, over the one that stands there.
inline void overwrite(Cursor &cursor, const unsigned char *bytes, size_t length)
{
    replaceRange(cursor, cursor.at, characterAfter(cursor, cursor.at, 1), qsizetype(length));
    std::memcpy(cursor.at, bytes, length);
    cursor.at += length;
}

// Blanks the characters from the start of the line to `to`: each becomes one space.
inline void blankUpTo(Cursor &cursor, char *to)
{
    qsizetype characters = 0;
    qsizetype cursorColumn = 0;
    for (const char *c = cursor.lineStart; c < to; ++c) {
        if (c == cursor.at)
            cursorColumn = characters;
        characters += isContinuation(static_cast<unsigned char>(*c)) ? 0 : 1;
    }
    if (cursor.at >= to)
        cursorColumn = characters;
    replaceRange(cursor, cursor.lineStart, to, characters);
    std::memset(cursor.lineStart, ' ', size_t(characters));
    cursor.at = cursor.lineStart + cursorColumn;
}

// Whether the line starting at `lineStart` follows a blank line that itself follows a line with
// text: the one blank line that a move up is taken to return to.
inline bool followsBlankLine(const char *text, const char *lineStart)
{
    return lineStart - text >= 3 && lineStart[-1] == '\n' && lineStart[-2] == '\n' && lineStart[-3] != '\n';
}

// Writes the redraws whose writing waits (Screen::pendingRedraw, Screen::pendingCut) over the bar:
// called before anything reads or changes the bar waiting aside.
inline void writePendingRedraw(Screen &screen)
{
    if (screen.hasPendingRedraw())
        TerminalBarRedraw::writePending(screen, screen.lifted);
}

// Moves the cursor onto the bar, at `column` (counted from 1, within the bar's text). The log's
// line stays where it is, the bar is written after it.
inline void enterBar(Cursor &cursor, int column)
{
    Screen &screen = *cursor.screen;
    writePendingRedraw(screen);
    if (!screen.line.onBar) {
        screen.line.length = cursor.end - cursor.lineStart;
        screen.line.afterCursor = cursor.end - cursor.at;
        *cursor.end++ = '\n';
        cursor.lineStart = cursor.end;
        if (screen.liftedSize > 0) {
            std::memcpy(cursor.end, screen.lifted, size_t(screen.liftedSize));
            cursor.end += screen.liftedSize;
        }
        screen.liftedSize = -1;
        screen.line.onBar = true;
    }
    cursor.at = characterAfter(cursor, cursor.lineStart, column - 1);
}

// Moves the cursor back to where it was on the log's line: the bar waits aside, or goes when it
// is empty.
inline void leaveBar(Cursor &cursor)
{
    Screen &screen = *cursor.screen;
    if (!screen.line.onBar)
        return;
    const qsizetype size = cursor.end - cursor.lineStart;
    screen.liftedSize = size > 0 ? size : -1;
    screen.liftedAscii = false;
    if (size > 0)
        std::memcpy(screen.lifted, cursor.lineStart, size_t(size));
    cursor.end = cursor.lineStart - 1;
    cursor.lineStart = cursor.end - screen.line.length;
    cursor.at = cursor.end - screen.line.afterCursor;
    screen.line.onBar = false;
}

// A move up: from the start of an empty line onto the blank line just above it, which then is the
// line the cursor is on; any other move up is not followed (the transcript has no rows above).
inline void cursorUp(Cursor &cursor)
{
    if (cursor.screen->line.onBar || cursor.lineStart != cursor.end ||
        !followsBlankLine(cursor.screen->text, cursor.lineStart))
        return;
    --cursor.lineStart;
    cursor.at = cursor.end = cursor.lineStart;
}

// Erase in display: 0 (or none) from the cursor to the end of the screen, that is the rest of the
// cursor's line and the bar below the log; 2 and 3 the whole screen, of which the transcript drops
// only the bar (the log's lines are the terminal's history).
inline void eraseInDisplay(Cursor &cursor, int parameter)
{
    Screen &screen = *cursor.screen;
    writePendingRedraw(screen);
    if (parameter <= 0)
        cursor.end = cursor.at;
    else if (parameter != 2 && parameter != 3)
        return;
    if (!screen.line.onBar)
        screen.liftedSize = -1;
    else if (parameter > 0)
        cursor.at = cursor.end = cursor.lineStart;
}
} // namespace terminalcursor

// Here, where the screen it reads is whole: a redraw like the last one, as nearly every redraw of a
// package manager's is, is compared with it before the long way's set-up.
Q_ALWAYS_INLINE const unsigned char *TerminalBarRedraw::take(const unsigned char *p, const unsigned char *end,
                                                             Screen &screen)
{
    if (end - p >= 3 && p[0] == '7' && p[1] == terminalscan::kEscape && p[2] == '[' && screen.line.regionBottom > 0)
        if (const TerminalBarRedraw *const last = screen.remembered->get(); last != nullptr && last->m_size > 0)
            if (const unsigned char *const after =
                    end - p >= last->m_size ? last->replay(p, screen) : last->replayCut(p, end, screen))
                return after;
    return takeAnew(p, end, screen);
}
