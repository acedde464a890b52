#include "workspace/TerminalTranscriptDecoder.h"

#include "core/Utf8.h"
#include "workspace/TerminalBarRedraw.h"
#include "workspace/TerminalCursor.h"
#include "workspace/TerminalScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace terminalscan;

namespace
{
// The first byte from `p` on that is `a` or `b`, or `end`; sets `unchecked` when a byte past ASCII
// comes before it.
const unsigned char *findEither(const unsigned char *p, const unsigned char *end, unsigned char a, unsigned char b,
                                bool &unchecked)
{
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(char(a));
    const __m128i second = _mm_set1_epi8(char(b));
    while (end - p >= 16) {
        const __m128i block = load16(p);
        const auto found =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second))));
        const auto high = unsigned(_mm_movemask_epi8(block));
        if (found != 0) {
            const int before = std::countr_zero(found);
            unchecked |= (high & ((1U << before) - 1)) != 0;
            return p + before;
        }
        unchecked |= high != 0;
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b)
        unchecked |= *p++ >= 0x80;
    return p;
}

// Where an operating system command (a window title and the like), going on from `p` just after
// its ESC, ends, when it ends before `end`; null otherwise.
Q_ALWAYS_INLINE const unsigned char *commandEnd(const unsigned char *p, const unsigned char *end, bool &unchecked)
{
    if (p == end || *p != ']')
        return nullptr;
    p = findEither(p + 1, end, kBell, kEscape, unchecked);
    if (p < end && *p == kBell)
        return p + 1;
    if (end - p >= 2 && p[1] == '\\')
        return p + 2;
    return nullptr;
}

using Cursor = TerminalTranscriptDecoder::Cursor;
using Screen = TerminalTranscriptDecoder::Screen;

using utf8::isContinuation;

bool isC1Control(const unsigned char *p, size_t length)
{
    return length == 2 && p[0] == 0xC2 && p[1] < 0xA0;
}

// Takes the characters past ASCII from `p` on, until an ASCII byte or `end`, appending them at the
// end of the line; returns where it stopped. Characters past ASCII tend to come together (words of
// most scripts): taken in one go.
Q_ALWAYS_INLINE const unsigned char *takeCharacters(const unsigned char *p, const unsigned char *end, char *&write,
                                                    bool &illFormed)
{
    do {
        bool complete;
        const size_t length = utf8::sequence(p, size_t(end - p), complete);
        if (complete && isC1Control(p, length)) {
            // A C1 control: dropped, it starts no sequence.
        } else {
            // U+00A0 up, or ill-formed bytes, copied as they are for the caller to see to.
            illFormed |= !complete;
            if (end - p >= 4)
                std::memcpy(write, p, 4); // the bytes past the character are overwritten later
            else
                std::memcpy(write, p, length);
            write += length;
        }
        p += length;
    } while (p < end && *p >= 0x80);
    return p;
}

// The first byte from `p` on that needs attention in the text state, or `end`.
const unsigned char *textEnd(const unsigned char *p, const unsigned char *end)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (const unsigned mask = attentionBits(load16(p)); mask != 0)
            return p + std::countr_zero(mask);
#endif
    while (p < end && !needsAttention(*p))
        ++p;
    return p;
}

// Takes the byte at `p`, which needs attention, when what it does can be done at the end of the
// line starting at `start`, `to`: line feeds, tabs, colour sequences, characters past ASCII, dropped
// controls, and a carriage return that moves nothing (on an empty line, or right before a line
// feed). Returns false, leaving everything as it was, for a byte that moves the cursor back or
// starts another sequence. Always inlined, here and in the helpers it calls: as a call, the
// positions it moves would go through memory, and the next byte's handling would wait on them.
Q_ALWAYS_INLINE bool takeAtLineEnd(const unsigned char *&p, const unsigned char *end, char *&start, char *&to,
                                   Screen &screen, bool &illFormed)
{
    const unsigned char byte = *p;
    if (byte == kEscape) {
        const unsigned char *after = inertSequenceEnd(p + 1, end, true);
        if (after == nullptr)
            after = commandEnd(p + 1, end, illFormed);
        if (after == nullptr)
            after = TerminalBarRedraw::take(p + 1, end, screen);
        if (after == nullptr)
            return false;
        p = after;
    } else if (byte >= 0x80) {
        p = takeCharacters(p, end, to, illFormed);
    } else if (byte == kLineFeed) {
        *to++ = char(kLineFeed);
        start = to;
        ++p;
    } else if (byte == kCarriageReturn) {
        if (to == start) {
            ++p;
        } else if (end - p >= 2 && p[1] == kLineFeed) {
            *to++ = char(kLineFeed);
            start = to;
            p += 2;
        } else {
            return false;
        }
    } else if (byte == kTab) {
        *to++ = char(kTab);
        ++p;
    } else if (byte == kBackspace) {
        return false;
    } else {
        ++p; // other C0 controls and DEL
    }
    return true;
}

#if defined(__SSE2__)
// The bytes of the 64 from `p` on that need attention in the text state, one bit each, byte 0 lowest.
quint64 attentionMask(const unsigned char *p)
{
    const auto bits = [p](int at) { return quint64(printableBits(load16(p + at))) << at; };
    return ~(bits(0) | bits(16) | bits(32) | bits(48));
}

// Copies the `count` bytes (at most 64) from `p` on to `to`, and up to 32 more: the stores do not
// depend on `count` but for the long runs, and what follows the run is overwritten later.
void copyRun(const unsigned char *p, char *to, qsizetype count)
{
    const auto copy16 = [p, to](int at) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), load16(p + at)); };
    copy16(0);
    copy16(16);
    if (count > 32) {
        copy16(32);
        copy16(48);
    }
}
#endif

// Appends text from `p` on at `write`, the end of the line that starts at `lineStart`, with what
// takeAtLineEnd takes on the way. Stops at `end` or at the first byte that it does not take;
// returns where it stopped.
const unsigned char *appendAtLineEnd(const unsigned char *p, const unsigned char *end, char *&lineStart, char *&write,
                                     Screen &screen, bool &illFormed)
{
    char *start = lineStart;
    char *to = write;
    const auto stop = [&] {
        lineStart = start;
        write = to;
        return p;
    };
#if defined(__SSE2__)
    // A window of 64 bytes is looked at once, and each byte in it that needs attention is found from
    // the window's mask, not by looking again: terminal output needs attention every 20 bytes or so.
    // Each run of text up to the next such byte is copied in blocks that may go past it (what
    // follows the run is overwritten later); `to` never runs ahead of `p`, so the copy stays within
    // the room the caller made as long as 64 bytes of input are left.
    while (end - p >= 64) {
        const unsigned char *const window = p;
        quint64 mask = attentionMask(window);
        for (;;) {
            const unsigned char *const next = mask == 0 ? window + 64 : window + std::countr_zero(mask);
            copyRun(p, to, next - p);
            to += next - p;
            p = next;
            if (mask == 0)
                break;
            // Bytes that need attention often come together (a line's CR LF and the ESC of what
            // follows): each is taken at once, with no run of text to copy before it.
            do {
                if (!takeAtLineEnd(p, end, start, to, screen, illFormed))
                    return stop();
            } while (p < end && needsAttention(*p));
            const auto taken = p - window;
            if (taken >= 64 || end - p < 64)
                break;
            mask &= ~quint64(0) << taken;
        }
    }
#endif
    for (;;) {
        copyText(p, end, to);
        if (p == end || !takeAtLineEnd(p, end, start, to, screen, illFormed))
            return stop();
    }
}

// Writes the run of printable ASCII from `p` on over the bar, from `at` on, and returns where the
// run ends. A bar is redrawn whole, ASCII over ASCII, so the run is copied at once where it covers
// only ASCII; past the bar's end it lengthens the bar up to its limit, and the rest is dropped.
// Anywhere else it goes a character at a time.
const unsigned char *overwriteBar(const unsigned char *p, const unsigned char *end, char *&lineStart, char *&at,
                                  char *&lineEnd)
{
    const unsigned char *const run = textEnd(p, end);
    const qsizetype length = run - p;
    const qsizetype over = std::min<qsizetype>(length, lineEnd - at);
    const bool asciiBelow =
        isAscii(at, at + over) && (at + over == lineEnd || !isContinuation(static_cast<unsigned char>(at[over])));
    if (!asciiBelow) {
        // Each character replaces one as wide or wider: only a character past the end lengthens it.
        Cursor cursor{lineStart, at, lineEnd, nullptr};
        for (; p < run; ++p)
            if (cursor.at < cursor.end || cursor.end - cursor.lineStart < TerminalTranscriptDecoder::kMaximumBar)
                terminalcursor::overwrite(cursor, p, 1);
        lineStart = cursor.lineStart;
        at = cursor.at;
        lineEnd = cursor.end;
        return run;
    }
    std::memcpy(at, p, size_t(over));
    at += over;
    if (over < length) {
        const qsizetype added =
            std::clamp<qsizetype>(TerminalTranscriptDecoder::kMaximumBar - (lineEnd - lineStart), 0, length - over);
        std::memcpy(lineEnd, p + over, size_t(added));
        lineEnd += added;
        at = lineEnd;
    }
    return run;
}

} // namespace

qsizetype TerminalTranscriptDecoder::openBytes(QByteArrayView text, const TerminalLine &line)
{
    const qsizetype bar = std::clamp<qsizetype>(line.bar, 0, text.size());
    const qsizetype length = std::clamp<qsizetype>(line.length, 0, text.size() - bar);
    const char *lineStart = text.data() + text.size() - bar - length;
    return bar + length + (terminalcursor::followsBlankLine(text.data(), lineStart) ? 1 : 0);
}

bool TerminalTranscriptDecoder::append(QByteArrayView utf8, QByteArray &out, TerminalLine &line)
{
    if (utf8.isEmpty())
        return false;
    return decode(utf8, out, line, false);
}

bool TerminalTranscriptDecoder::save(Saved &saved) const
{
    const auto cutSize = qsizetype(m_cutRedraw.size());
    if (cutSize > Saved::kMaximumCut)
        return false;
    saved.state = m_state;
    saved.parameters[0] = m_parameters[0];
    saved.parameters[1] = m_parameters[1];
    saved.parameterIndex = m_parameterIndex;
    saved.privateSequence = m_privateSequence;
    saved.line = m_line;
    saved.cutChecked = m_cutChecked;
    saved.cutSize = cutSize;
    copyBytes(reinterpret_cast<char *>(saved.cut), reinterpret_cast<const char *>(m_cutRedraw.data()), cutSize);
    return true;
}

void TerminalTranscriptDecoder::restore(const Saved &saved)
{
    m_state = saved.state;
    m_parameters[0] = saved.parameters[0];
    m_parameters[1] = saved.parameters[1];
    m_parameterIndex = saved.parameterIndex;
    m_privateSequence = saved.privateSequence;
    m_line = saved.line;
    m_cutChecked = saved.cutChecked;
    m_cutRedraw.assign(saved.cut, saved.cut + saved.cutSize);
}

void TerminalTranscriptDecoder::settle(QByteArray &out, TerminalLine &line)
{
    if (!m_cutRedraw.empty())
        decode({}, out, line, true);
}

bool TerminalTranscriptDecoder::decode(QByteArrayView utf8, QByteArray &out, TerminalLine &line, bool settling)
{
    // Some byte past ASCII was not checked: one inside a sequence, or one of an ill-formed character.
    bool unchecked = false;
    // The text never grows by more than the input: write into room made once. (A bar's line feed
    // comes with the sequence that moved the cursor below the scroll region, which leaves nothing.)
    // A redraw cut short by the last input is read again from its start: room for it too.
    const qsizetype room = utf8.size() + (m_cutRedraw.empty() ? 0 : qsizetype(m_cutRedraw.size()) + 1);
    const qsizetype base = out.size();
    if (out.capacity() < base + room)
        out.reserve(std::max(base + room, 2 * out.capacity()));
    out.resize(base + room);
    char *const data = out.data();
    Screen screen(line, data, m_lastRedraw.redraw);
    Cursor cursor{};
    cursor.screen = &screen;
    const qsizetype bar = std::clamp<qsizetype>(line.bar, 0, base);
    line.onBar = line.onBar && bar > 0;
    if (line.onBar) {
        cursor.end = data + base;
        cursor.lineStart = cursor.end - (bar - 1);
        cursor.at = cursor.end - std::clamp<qsizetype>(line.barAfterCursor, 0, bar - 1);
        line.length = std::clamp<qsizetype>(line.length, 0, base - bar);
        line.afterCursor = std::clamp<qsizetype>(line.afterCursor, 0, line.length);
    } else {
        // The bar waits aside while text is written to the log's line, which is then the last.
        if (bar > 1) {
            // Whether it is ASCII, which a redraw in one go needs, is read from where it was: read
            // from its copy, it would wait for the copy's stores.
            const char *const from = data + base - bar + 1;
            screen.liftedSize = std::min(bar - 1, kMaximumBar);
            copyBytes(screen.lifted, from, screen.liftedSize);
            screen.liftedAscii = isAscii(from, from + screen.liftedSize);
        }
        cursor.end = data + base - bar;
        const qsizetype length = std::clamp<qsizetype>(line.length, 0, base - bar);
        cursor.lineStart = cursor.end - length;
        cursor.at = cursor.end - std::clamp<qsizetype>(line.afterCursor, 0, length);
    }

    const auto run = [&](const unsigned char *p, const unsigned char *end) {
        while (p < end) {
            if (m_state == State::text)
                p = takeText(p, end, cursor, unchecked);
            else
                p = consumeSequence(p, end, cursor, unchecked);
        }
    };
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    const bool mayResume = !settling && !line.onBar && cursor.at == cursor.end;
    const unsigned char *resumed = nullptr;
    if (!m_cutRedraw.empty() && mayResume)
        resumed = TerminalBarRedraw::resume(qsizetype(m_cutRedraw.size()), m_cutChecked, p, end, screen);
    if (resumed != nullptr) {
        // The redraw the last input was cut in, compared as far as it went, usually goes on as the
        // one remembered: only its rest is compared and written.
        p = resumed;
        m_cutRedraw.clear(); // its room kept for the next cut
    } else if (!m_cutRedraw.empty()) {
        // Otherwise the redraw, with as much of this input as a redraw remembered may hold: taken
        // whole, cut again, or, for anything else, read again a step at a time from its ESC (what it
        // wrote over the bar is written again, to the same bytes).
        unsigned char joined[TerminalBarRedraw::kMaximumRemembered + 1];
        const qsizetype held = qsizetype(m_cutRedraw.size());
        const qsizetype taken =
            mayResume ? std::min<qsizetype>(end - p, TerminalBarRedraw::kMaximumRemembered - held) : 0;
        const unsigned char *after = nullptr;
        if (taken > 0) {
            std::memcpy(joined, m_cutRedraw.data(), size_t(held));
            std::memcpy(joined + held, p, size_t(taken));
            after = TerminalBarRedraw::take(joined, joined + held + taken, screen);
        }
        // (A cut redraw never ends within the bytes it was cut at; should it seem to, it takes the
        // long way.)
        const bool cutAgain = screen.cutRedraw != nullptr;
        screen.cutRedraw = nullptr;
        if (after != nullptr && !cutAgain && after >= joined + held) {
            p += after - joined - held;
            m_cutRedraw.clear(); // its room kept for the next cut
        } else if (after != nullptr && cutAgain && taken == end - p) {
            m_cutRedraw.assign(joined, joined + held + taken);
            m_cutChecked = screen.cutChecked;
            p = end;
        } else {
            screen.mayCut = false;
            joined[0] = kEscape;
            std::memcpy(joined + 1, m_cutRedraw.data(), size_t(held));
            m_cutRedraw.clear(); // its room kept for the next cut
            run(joined, joined + 1 + held);
        }
        terminalcursor::writePendingRedraw(screen); // it may lie in `joined`
    }
    screen.mayCut = !settling;
    run(p, end);
    if (screen.cutRedraw != nullptr) {
        m_cutRedraw.assign(screen.cutRedraw, end);
        m_cutChecked = screen.cutChecked;
    }

    if (line.onBar) {
        line.bar = cursor.end - cursor.lineStart + 1;
        line.barAfterCursor = cursor.end - cursor.at;
    } else {
        line.length = cursor.end - cursor.lineStart;
        line.afterCursor = cursor.end - cursor.at;
        line.bar = 0;
        char *const bar = cursor.end + 1;
        if (screen.hasPendingRedraw()) {
            // The bar put back first and the redraw written over it there: written over the bar
            // aside, it would be read back while its stores are still on their way.
            copyBytes(bar, screen.lifted, std::max<qsizetype>(screen.liftedSize, 0));
            TerminalBarRedraw::writePending(screen, bar);
        } else if (screen.liftedSize > 0) {
            copyBytes(bar, screen.lifted, screen.liftedSize);
        }
        if (screen.liftedSize > 0) {
            *cursor.end = '\n';
            cursor.end = bar + screen.liftedSize;
            line.bar = screen.liftedSize + 1;
        }
    }
    out.resize(cursor.end - data);
    return unchecked;
}

const unsigned char *TerminalTranscriptDecoder::takeText(const unsigned char *p, const unsigned char *end,
                                                         Cursor &cursor, bool &unchecked)
{
    // The cursor's pointers are locals rather than a struct whose address is handed on: such a
    // struct lives in memory, and the test made for nearly every byte (is the cursor at the end of
    // the line?) would wait on the stores just made to it. The rarer steps that need the struct
    // (an overwrite, a backspace, a sequence) get one for the call.
    char *lineStart = cursor.lineStart;
    char *at = cursor.at;
    char *lineEnd = cursor.end;
    Screen *const screen = cursor.screen;
    const auto withCursor = [&](auto &&step) {
        Cursor c{lineStart, at, lineEnd, screen};
        step(c);
        lineStart = c.lineStart;
        at = c.at;
        lineEnd = c.end;
    };
    // On the bar a line feed moves nothing (the bar is the bottom row, below the scroll region), and
    // the bar is kept to a row's worth of bytes: the loop for text at the end of the line is left out.
    bool onBar = screen->line.onBar;
    const auto write = [&](const unsigned char *bytes, size_t length) {
        withCursor([&](Cursor &c) {
            if (!onBar ||
                c.end - c.lineStart - (terminalcursor::characterAfter(c, c.at, 1) - c.at) + qsizetype(length) <=
                    kMaximumBar)
                terminalcursor::overwrite(c, bytes, length);
        });
    };
    bool illFormed = false;
    while (p < end) {
        if (at == lineEnd && !onBar) {
            // Nearly all output is written at the end of the line: in a loop of its own, which
            // leaves it only for what moves the cursor back or starts a sequence.
            p = appendAtLineEnd(p, end, lineStart, lineEnd, *screen, illFormed);
            at = lineEnd;
            if (p == end)
                break;
        }
        const unsigned char byte = *p;
        if (byte >= 0x80) {
            bool complete;
            const size_t length = utf8::sequence(p, size_t(end - p), complete);
            if (!complete || !isC1Control(p, length)) {
                illFormed |= !complete;
                write(p, length);
            }
            p += length;
            continue;
        }
        if (!needsAttention(byte)) {
            if (onBar) {
                p = overwriteBar(p, end, lineStart, at, lineEnd);
                continue;
            }
            write(p, 1);
            ++p;
            continue;
        }
        ++p;
        switch (byte) {
        case kEscape:
            if (const unsigned char *after = inertSequenceEnd(p, end, at == lineEnd)) {
                p = after;
                break;
            }
            m_state = State::escape;
            withCursor([&](Cursor &c) { p = consumeSequence(p, end, c, unchecked); });
            onBar = screen->line.onBar;
            if (m_state != State::text) {
                cursor = Cursor{lineStart, at, lineEnd, screen};
                unchecked |= illFormed;
                return p; // the sequence goes on past `end`
            }
            break;
        case kTab:
            write(&byte, 1);
            break;
        case kLineFeed:
            if (onBar)
                break;
            // The line is done whatever the cursor's column: the next one starts after it.
            *lineEnd++ = char(kLineFeed);
            lineStart = at = lineEnd;
            break;
        case kCarriageReturn:
            at = lineStart;
            break;
        case kBackspace:
            withCursor([](Cursor &c) { terminalcursor::moveBack(c, 1); });
            break;
        default:
            break; // other C0 controls and DEL
        }
    }
    cursor = Cursor{lineStart, at, lineEnd, screen};
    unchecked |= illFormed;
    return p;
}

void TerminalTranscriptDecoder::applyControlSequence(unsigned char final, Cursor &cursor) const
{
    const int parameter = m_parameters[0];
    const int count = std::max(parameter, 1);
    switch (final) {
    case 'K': // erase in line: to its end, from its start, or all of it
        if (parameter == 1 || parameter == 2)
            terminalcursor::blankUpTo(cursor, parameter == 1 ? terminalcursor::characterAfter(cursor, cursor.at, 1)
                                                             : cursor.end);
        if (parameter <= 0 || parameter == 2)
            cursor.end = cursor.at;
        break;
    case 'D': // cursor back
        terminalcursor::moveBack(cursor, count);
        break;
    case 'C': // cursor forward, within the text of the line
        cursor.at = terminalcursor::characterAfter(cursor, cursor.at, count);
        break;
    case 'G': // cursor to a column, within the text of the line
        cursor.at = terminalcursor::characterAfter(cursor, cursor.lineStart, count - 1);
        break;
    case 'P': // delete characters: the rest of the line moves left
        terminalcursor::replaceRange(cursor, cursor.at, terminalcursor::characterAfter(cursor, cursor.at, count), 0);
        break;
    case 'A': // cursor up
        terminalcursor::cursorUp(cursor);
        break;
    case 'J':
        terminalcursor::eraseInDisplay(cursor, parameter);
        break;
    case 'H': // cursor position: below the scroll region is the bar; any other row is the log's
    case 'f': {
        const int bottom = cursor.screen->line.regionBottom;
        if (bottom > 0 && count > bottom)
            terminalcursor::enterBar(cursor, std::max(m_parameters[1], 1));
        else
            terminalcursor::leaveBar(cursor);
        break;
    }
    case 'r': { // scroll region: its rows, all of them without a bottom; the cursor goes home
        const int bottom = m_parameters[1];
        if (bottom > 0 && bottom <= count)
            break; // no region: ignored
        cursor.screen->line.regionBottom = std::max(bottom, 0);
        terminalcursor::leaveBar(cursor);
        break;
    }
    case 'u': // restore the cursor (saved with "s", as with ESC "7")
        if (parameter < 0 && m_parameterIndex == 0)
            terminalcursor::leaveBar(cursor);
        break;
    default:
        break; // colours and everything else leave the text as it is
    }
}

const unsigned char *TerminalTranscriptDecoder::consumeSequence(const unsigned char *p, const unsigned char *end,
                                                                Cursor &cursor, bool &unchecked)
{
    // Inside a sequence only a few characters change the state; every other scalar, whatever its
    // length in bytes, is swallowed whole.
    const auto scalarAfter = [end, &unchecked](const unsigned char *at) {
        unchecked |= *at >= 0x80;
        return at + std::min<qsizetype>(utf8::sequenceLength(*at), end - at);
    };
    while (p < end) {
        switch (m_state) {
        case State::text:
            return p;
        case State::escape:
            if (*p != '[') {
                if (*p == '8')
                    terminalcursor::leaveBar(cursor); // restore the cursor: back from the bar to the log
                if (*p == ']')
                    m_state = State::osc;
                else if (*p == 'P' || *p == 'X' || *p == '^' || *p == '_')
                    m_state = State::controlString;
                else if (*p >= 0x20 && *p <= 0x2F)
                    m_state = State::escapeIntermediate; // a designation: ESC "(" "B" and the like
                else
                    m_state = State::text; // a two-character escape consumes exactly one character
                p = scalarAfter(p);
                break;
            }
            m_state = State::csi;
            m_parameters[0] = m_parameters[1] = -1;
            m_parameterIndex = 0;
            m_privateSequence = false;
            ++p;
            [[fallthrough]]; // straight on: the most common sequence by far
        case State::csi:
            while (p < end && (*p < 0x40 || *p > 0x7E)) {
                const unsigned char byte = *p++;
                if (byte >= '0' && byte <= '9') {
                    if (m_parameterIndex < 2 && m_parameters[m_parameterIndex] < 100000)
                        m_parameters[m_parameterIndex] =
                            std::max(m_parameters[m_parameterIndex], 0) * 10 + (byte - '0');
                } else if (byte == ';') {
                    // Only the first two parameters count for the sequences that are applied.
                    m_parameterIndex += m_parameterIndex < 2 ? 1 : 0;
                } else {
                    m_privateSequence = true; // "?", intermediates, anything else
                    unchecked |= byte >= 0x80;
                }
            }
            if (p < end) {
                m_state = State::text;
                if (!m_privateSequence)
                    applyControlSequence(*p, cursor);
                return p + 1; // after the final character
            }
            break;
        case State::escapeIntermediate:
            if (*p < 0x20 || *p > 0x2F)
                m_state = State::text; // the final character
            p = scalarAfter(p);
            break;
        case State::osc:
            p = findEither(p, end, kBell, kEscape, unchecked);
            if (p < end) {
                m_state = *p == kBell ? State::text : State::oscEscape;
                ++p;
            }
            break;
        case State::oscEscape:
            m_state = *p == '\\' ? State::text : State::osc;
            p = scalarAfter(p);
            break;
        case State::controlString:
            p = findEither(p, end, kEscape, kEscape, unchecked);
            if (p < end) {
                m_state = State::controlStringEscape;
                ++p;
            }
            break;
        case State::controlStringEscape:
            m_state = *p == '\\' ? State::text : State::controlString;
            p = scalarAfter(p);
            break;
        }
    }
    return p;
}
