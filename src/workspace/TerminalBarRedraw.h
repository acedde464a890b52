#pragma once

#include "workspace/TerminalScan.h"
#include "workspace/TerminalTranscriptDecoder.h"

// A package manager's bar redrawn below the scroll region in one go, and the last such redraw,
// remembered with its runs of text. After every line of its log a package manager saves the cursor,
// moves it below the region, draws the bar with its colours and restores the cursor; the next
// redraw is the same bytes but for a few digits and marks. It is compared with the last one 16
// bytes at a time, and where it is the same outside the last one's runs of text and printable ASCII
// within them, its runs are copied over the bar where the last one's went: none of its sequences is
// read again.
class TerminalBarRedraw
{
public:
    using Screen = TerminalTranscriptDecoder::Screen;

    // The longest redraw remembered, and the most runs of text in it.
    static constexpr qsizetype kMaximumRemembered = 512;
    static constexpr int kMaximumRuns = 32;

    // A redraw of the bar below the scroll region, going on from `p` just after its ESC: the
    // cursor saved ("7"), moved below the region to the bar's first column, printable ASCII and
    // colours, the cursor restored (ESC "8"). Taken in one go where it writes ASCII over ASCII and
    // fits a row: it rewrites the bar waiting aside in `screen` and leaves the cursor at the end of
    // the log's line, as the steps one by one would, and returns where the redraw ends. One that
    // `end` cuts, while `screen` allows it, is taken as far as it goes: `end` is returned and
    // `screen.cutRedraw` says where it started. Returns null, leaving the bar as it was, for
    // anything else. (Inline, in TerminalCursor.h.)
    static const unsigned char *take(const unsigned char *p, const unsigned char *end, Screen &screen);
    // The rest of a redraw that the last input was cut in after `held` bytes, going on at `p`,
    // when those bytes were taken by comparison with the redraw that `screen` remembers, which
    // `checked` names (`screen.cutChecked` when it was cut): only the rest is compared and written
    // over the bar (when the bar is next read), and where the redraw ends is returned. Null,
    // leaving the bar as it was, for anything else (the caller then reads the redraw another way).
    static const unsigned char *resume(qsizetype held, quint64 checked, const unsigned char *p,
                                       const unsigned char *end, Screen &screen);

    // Writes the runs of the redraws taken but not yet written (Screen::pendingRedraw, then
    // Screen::pendingCut; one at least not null) over the bar waiting aside in `screen` (see
    // terminalcursor::writePendingRedraw), or over `bar`, a copy of it.
    static void writePending(Screen &screen, char *bar);

private:
    // A run of text in the redraw: `length` bytes from `from` in the redraw, written from `at` in
    // the bar.
    struct Run
    {
        qsizetype from;
        qsizetype length;
        qsizetype at;
    };

    // take() for a redraw that was not compared with the last one, or did not fit it.
    static const unsigned char *takeAnew(const unsigned char *p, const unsigned char *end, Screen &screen);
    // take() by comparison with this redraw (remembered: `m_size` is not 0), for one of at least
    // its `m_size` bytes.
    const unsigned char *replay(const unsigned char *p, Screen &screen) const;
#if defined(TERMINALSCAN_WIDE)
    // The same in 32-byte steps, for processors with AVX2 (replay() chooses).
    TERMINALSCAN_WIDE_TARGET const unsigned char *replayWide(const unsigned char *p, Screen &screen) const;
#endif
    template <bool wide> const unsigned char *replayWith(const unsigned char *p, Screen &screen) const;
    // The same for a redraw that `end` cuts before its `m_size` bytes.
    const unsigned char *replayCut(const unsigned char *p, const unsigned char *end, Screen &screen) const;
    // Whether the bytes from `bytes` on, taken as this redraw's from `from` to `to`, fit it; in
    // 32-byte steps where `wide`.
    template <bool wide = false> bool fits(const unsigned char *bytes, qsizetype from, qsizetype to) const;
    // Writes the runs of text among the bytes from `bytes` on, taken as this redraw's from `from`
    // to `to`, over `bar`: the bar waiting aside in `screen`, or a copy of it.
    void writeRuns(const unsigned char *bytes, qsizetype from, qsizetype to, Screen &screen, char *bar) const;
    // Remembers the redraw of `size` bytes from `p` that was just taken, with its runs of text, or
    // forgets the last one where it cannot be remembered.
    static void remember(const unsigned char *p, qsizetype size, const Run *runs, int runCount, Screen &screen);

    quint64 m_generation = 0; // which redraw this is, of all remembered; never 0
    int m_regionBottom = 0;
    qsizetype m_size = 0; // 0: none remembered
    int m_runCount = 0;
    Run m_runs[kMaximumRuns];
    // What each byte of the next redraw may be, as the lowest and how far above it: the last one's
    // byte outside its runs of text, printable ASCII within them. Aligned for the widest steps.
    alignas(32) unsigned char m_low[kMaximumRemembered];
    alignas(32) unsigned char m_width[kMaximumRemembered];
};
