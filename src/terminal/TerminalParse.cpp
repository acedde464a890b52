#include "terminal/TerminalParse.h"

#include "terminal/TerminalWidths.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace
{
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
// The mode of the left and right margins (DECLRMM).
constexpr int kMarginsMode = 69;

// Text, as libvterm's decoders take it: everything but the C0 controls and DEL.
bool isText(unsigned char c)
{
    return c >= 0x20 && c != kDelete;
}

// What may follow an ESC in a string in the same write: a byte that ends or leaves the string, or
// goes on with it, but no control that acts in between.
bool followsStringEscape(unsigned char c)
{
    return isText(c) || c == kEscape || c == kCancel || c == kSubstitute;
}

// The code point at `p` (text, before `end`) as libvterm's UTF-8 decoder takes it, and its length. The
// output is well-formed UTF-8 cut between characters, but for the bytes a single shift into a table
// leaves after the first of a character: each is invalid alone.
char32_t decodeAt(const unsigned char *p, const unsigned char *end, int &length)
{
    const unsigned char lead = *p;
    length = 1;
    if (lead < 0x80)
        return lead;
    if (lead < 0xC0 || lead >= 0xF8)
        return 0xFFFD;
    const int expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (end - p < expected)
        return 0xFFFD;
    char32_t character = lead & (0x7F >> expected);
    for (int i = 1; i < expected; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        character = (character << 6) | (p[i] & 0x3F);
    }
    length = expected;
    return character;
}

// The length of the DEC private modes' switch at `s` (ESC [ ?) when every mode it sets or resets
// changes nothing drawn: the cursor's blinking and visibility, mouse and focus reporting, bracketed
// paste (which bash switches around every command). Else 0.
qsizetype batchableModes(const unsigned char *s, const unsigned char *end)
{
    int mode = 0;
    for (const unsigned char *p = s + 3; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            mode = mode * 10 + (*p - '0');
            if (mode > 9999)
                return 0;
            continue;
        }
        switch (mode) {
        case 12:   // blinking cursor
        case 25:   // cursor visible
        case 1000: // mouse reporting, its kinds and encodings
        case 1002:
        case 1003:
        case 1004: // focus reporting
        case 1005:
        case 1006:
        case 1015:
        case 2004: // bracketed paste
            break;
        default:
            return 0;
        }
        if (*p == ';') {
            mode = 0;
            continue;
        }
        return *p == 'h' || *p == 'l' ? p + 1 - s : 0;
    }
    return 0;
}

// The length of the sequence at `s` (an ESC) when a batch may hold it and it is whole before `end`;
// else 0.
qsizetype batchableSequence(const unsigned char *s, const unsigned char *end)
{
    if (end - s < 2)
        return 0;
    const unsigned char kind = s[1];
    if (kind == '[' && end - s > 2 && s[2] == '?')
        return batchableModes(s, end);
    if (kind == '[') {
        // Graphic rendition or erase in line, with plain parameters only.
        for (const unsigned char *p = s + 2; p < end; ++p) {
            if ((*p >= '0' && *p <= '9') || *p == ';' || *p == ':')
                continue;
            return *p == 'm' || *p == 'K' ? p + 1 - s : 0;
        }
        return 0;
    }
    if (kind == ']') {
        // A window title or another operating-system command, ended by BEL or ESC "\".
        for (const unsigned char *p = s + 2; p < end; ++p) {
            if (*p == kBell)
                return p + 1 - s;
            if (*p == kEscape)
                return p + 1 < end && p[1] == '\\' ? p + 2 - s : 0;
            if (*p < 0x20)
                return 0;
        }
        return 0;
    }
    if (kind == '(' || kind == ')' || kind == '*' || kind == '+')
        return end - s >= 3 && s[2] >= 0x30 && s[2] <= 0x7E ? 3 : 0;
    return 0;
}
} // namespace

// What is written in place of the bytes guarded: the bytes themselves until the first change, then
// a copy with the changes.
class TerminalParse::Output
{
public:
    Output(const unsigned char *begin, QByteArray &mended) : m_from(begin), m_mended(mended) {}

    void drop(const unsigned char *from, const unsigned char *to)
    {
        copyUpTo(from);
        m_from = to;
    }
    void replace(const unsigned char *p, unsigned char byte)
    {
        copyUpTo(p);
        m_mended.append(char(byte));
        m_from = p + 1;
    }
    void insertBefore(const unsigned char *p, QByteArrayView bytes)
    {
        copyUpTo(p);
        m_mended.append(bytes);
        m_from = p;
    }
    // What is written for the bytes from `begin` to `end`.
    QByteArrayView finish(const unsigned char *begin, const unsigned char *end)
    {
        if (!m_mending)
            return QByteArrayView(begin, end - begin);
        copyUpTo(end);
        return m_mended;
    }

    // Where the output stands, to come back to.
    struct Mark
    {
        const unsigned char *from;
        qsizetype mended;
        bool mending;
    };
    Mark mark() const { return {m_from, m_mended.size(), m_mending}; }
    void backTo(const Mark &mark)
    {
        m_from = mark.from;
        m_mending = mark.mending;
        if (m_mending)
            m_mended.truncate(mark.mended);
    }

private:
    void copyUpTo(const unsigned char *p)
    {
        if (!m_mending) {
            m_mended.clear();
            m_mending = true;
        }
        m_mended.append(reinterpret_cast<const char *>(m_from), p - m_from);
    }

    const unsigned char *m_from;
    QByteArray &m_mended;
    bool m_mending = false;
};

TerminalParse::Piece TerminalParse::guard(QByteArrayView bytes, QByteArray &mended)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    Output out(begin, mended);
    // The place after the last run that drew a glyph, while the screen has not said where that glyph
    // ended: a stop goes back there first. Between it and the stop come only controls and sequences,
    // which leave libvterm's glyphs as they were.
    struct AfterRun
    {
        const unsigned char *p;
        Output::Mark out;
        Charsets charsets;
        bool regionMayHaveChanged;
    };
    std::optional<AfterRun> afterRun;
    const auto runEnded = [&](const unsigned char *at) {
        afterRun = AfterRun{at, out.mark(), m_at.charsets, m_at.regionMayHaveChanged};
    };
    if (!m_at.joinKnown) // the screen was to say where the last glyph ended, and did not: it says now
        runEnded(begin);
    const auto stopAt = [&](const unsigned char *at, Stop stop) {
        if (!m_at.joinKnown) {
            m_at.state = State::ground;
            m_at.heldEscape = false;
            m_at.charsets = afterRun->charsets;
            m_at.regionMayHaveChanged = afterRun->regionMayHaveChanged;
            out.backTo(afterRun->out);
            at = afterRun->p;
            stop = Stop::afterGlyph;
        }
        m_unfinished.clear(); // stops come in ground
        return Piece{out.finish(begin, at), at - begin, stop};
    };
    // Where the sequence under way started in these bytes (nullptr: in an earlier write).
    const unsigned char *sequenceStart = nullptr;
    const unsigned char *p = begin;
    while (p < end) {
        if (m_at.state == State::ground) {
            const unsigned char c = *p;
            if (c == kEscape) {
                sequenceStart = p;
                m_at.state = State::escape;
                m_at.intermediates = 0;
                ++p;
            } else if (!isText(c)) {
                control(c);
                ++p;
            } else {
                if (startsWithMark(p, end) && !(m_at.joinKnown && m_at.cursorKnown))
                    return stopAt(p, Stop::beforeMarks);
                p = takeRun(p, end, out);
                if (!m_at.joinKnown)
                    runEnded(p);
            }
            continue;
        }
        if (m_at.state == State::string) {
            // The string's bytes are taken as they come, up to a control.
            while (p < end && *p >= 0x20)
                ++p;
            if (p == end)
                break;
        }
        const unsigned char c = *p;
        if (c == 0 || c == kDelete) {
            if (m_at.heldEscape)
                out.drop(p, p + 1);
        } else if (c == kCancel || c == kSubstitute) {
            m_at.heldEscape = false;
            m_at.state = State::ground;
        } else if (c == kEscape) {
            // libvterm forgets an escape's intermediates at every ESC, in a string too.
            m_at.intermediates = 0;
            if (m_at.heldEscape) {
                out.insertBefore(p, "\x1b");
                m_at.heldEscape = false;
            }
            if (m_at.state == State::string) {
                m_at.state = State::stringEscape;
                if (p + 1 == end || !followsStringEscape(p[1])) {
                    out.drop(p, p + 1);
                    m_at.heldEscape = true;
                }
            } else {
                sequenceStart = p;
                m_at.state = State::escape;
            }
        } else if (c < 0x20 && !(c == kBell && m_at.state == State::string)) {
            // A control acts where the parser stands. (With the ESC held, the string's state is
            // libvterm's, where BEL would end the string.)
            if (m_at.heldEscape && c == kBell)
                out.drop(p, p + 1);
            else
                control(c);
        } else {
            if (m_at.heldEscape) {
                out.insertBefore(p, "\x1b");
                m_at.heldEscape = false;
            }
            if (takeSequenceByte(p, out))
                return stopAt(p + 1, Stop::afterRestore);
        }
        ++p;
    }
    if (!m_at.joinKnown)
        return stopAt(end, Stop::afterGlyph);
    if (m_at.state == State::ground) {
        m_unfinished.clear();
    } else {
        if (sequenceStart)
            m_unfinished.clear();
        // The controls in between acted already: only what the sequence is made of is kept.
        for (const unsigned char *q = sequenceStart ? sequenceStart : begin;
             q < end && m_unfinished.size() < kMaximumUnfinished; ++q)
            if (isText(*q) || *q == kEscape)
                m_unfinished.append(char(*q));
    }
    return Piece{out.finish(begin, end), end - begin, Stop::none};
}

void TerminalParse::glyphEnded(int row, int column)
{
    m_at.joinKnown = true;
    m_at.joinRow = row;
    m_at.joinColumn = column;
}

void TerminalParse::cursorAt(int row, int column)
{
    m_at.cursorKnown = true;
    m_at.cursorRow = row;
    m_at.cursorColumn = column;
}

bool TerminalParse::marksJoin()
{
    m_at.cursorKnown = false;
    return m_at.cursorRow == m_at.joinRow && m_at.cursorColumn == m_at.joinColumn;
}

bool TerminalParse::startsWithMark(const unsigned char *p, const unsigned char *end) const
{
    // A table decodes ASCII bytes only, none of them a mark; a single shift into one takes a byte.
    if (*p < 0x80 || (m_at.charsets.heldShift != 0 && m_at.charsets.table[m_at.charsets.heldShift]))
        return false;
    int length = 0;
    return TerminalWidths::isCombining(decodeAt(p, end, length));
}

void TerminalParse::control(unsigned char c)
{
    if (c == kShiftOut)
        m_at.charsets.inUse = 1;
    else if (c == kShiftIn)
        m_at.charsets.inUse = 0;
}

const unsigned char *TerminalParse::takeRun(const unsigned char *p, const unsigned char *end, Output &out)
{
    TerminalMarks &marks = m_at.marks;
    if (m_at.charsets.heldShift != 0) {
        // One character, decoded with the set shifted to, which goes before it: or left out with it.
        const unsigned char set = std::exchange(m_at.charsets.heldShift, 0);
        const QByteArrayView shift = set == 2 ? "\x1bN" : "\x1bO";
        if (m_at.charsets.table[set]) {
            out.insertBefore(p, shift);
            marks.startNarrowGlyph();
            m_at.joinKnown = false;
            return p + 1;
        }
        int length = 0;
        const char32_t character = decodeAt(p, end, length);
        if (TerminalWidths::isCombining(character) && marksJoin()) {
            if (marks.keptOfAdded(1) == 0)
                out.drop(p, p + length);
            else
                out.insertBefore(p, shift);
            return p + length;
        }
        out.insertBefore(p, shift);
        marks.startGlyph(character);
        m_at.joinKnown = false;
        return p + length;
    }
    if (*p < 0x80 && m_at.charsets.table[m_at.charsets.inUse]) {
        // A table: its characters are all one column wide, and it stops before the first byte past
        // ASCII.
        while (p < end && *p >= 0x20 && *p < kDelete)
            ++p;
        marks.startNarrowGlyph();
        m_at.joinKnown = false;
        return p;
    }
    // UTF-8, up to a control or DEL.
    int length = 0;
    if (*p >= 0x80 && TerminalWidths::isCombining(decodeAt(p, end, length)) && marksJoin()) {
        // Marks that join the last glyph: the first few of them, where its cell has room.
        const unsigned char *marksEnd = p;
        int count = 0;
        for (int l = 0; marksEnd < end && *marksEnd >= 0x80 && TerminalWidths::isCombining(decodeAt(marksEnd, end, l));
             marksEnd += l)
            ++count;
        int kept = marks.keptOfAdded(count);
        // The first stays where more of the run follows, so that the run starts as it did (a table
        // would take an ASCII byte at its start). The glyph after it starts the cell again.
        if (kept == 0 && marksEnd < end && isText(*marksEnd))
            kept = 1;
        const unsigned char *keptEnd = p;
        for (int l = 0; kept > 0; --kept, keptEnd += l)
            decodeAt(keptEnd, end, l);
        out.drop(keptEnd, marksEnd);
        p = marksEnd;
    }
    // Whether a glyph started in this run, which the marks after it join.
    bool glyph = false;
    while (p < end) {
        if (*p < 0x80) {
            if (!isText(*p))
                break;
            do
                ++p;
            while (p < end && *p >= 0x20 && *p < kDelete);
            marks.startNarrowGlyph();
            glyph = true;
            continue;
        }
        const char32_t character = decodeAt(p, end, length);
        if (!glyph || !TerminalWidths::isCombining(character)) {
            // A character, or marks that start the run and join nothing: a glyph of their own.
            marks.startGlyph(character);
            glyph = true;
        } else if (marks.leaveOutMark(character)) {
            out.drop(p, p + length);
        }
        p += length;
    }
    if (glyph)
        m_at.joinKnown = false;
    return p;
}

// A byte of a sequence or a string, past the controls (or BEL ending a string).
bool TerminalParse::takeSequenceByte(const unsigned char *p, Output &out)
{
    const unsigned char c = *p;
    switch (m_at.state) {
    case State::ground:
        break;
    case State::string:
        // Only BEL comes here.
        m_at.state = State::ground;
        break;
    case State::stringEscape:
        if (c == '\\') {
            m_at.state = State::ground;
            break;
        }
        m_at.state = State::escape;
        [[fallthrough]];
    case State::escape:
        if (c == 'P' || c == ']') {
            // A device control string becomes an operating-system command, which libvterm parses
            // the same way: a program's device control does nothing libvterm shows, and its answer
            // to a status request it does not know passes a number to printf for a string.
            if (c == 'P')
                out.replace(p, ']');
            m_at.state = State::string;
        } else if (c == '[') {
            m_at.state = State::csiLeader;
            m_at.leader = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            if (m_at.intermediates++ == 0)
                m_at.intermediate = c;
        } else if (m_at.intermediates == 0 && c >= 0x40 && c < 0x60) {
            // A C1 control. A single shift waits for the character it applies to (it is cancelled
            // here, and written again before that character).
            if (c == 'N' || c == 'O') {
                m_at.charsets.heldShift = c == 'N' ? 2 : 3;
                out.replace(p, kCancel);
            }
            m_at.state = State::ground;
        } else if (c >= 0x30 && c < 0x7F) {
            m_at.state = State::ground;
            escapeFinal(c);
            // libvterm restores a cursor saved on a larger screen off the smaller one.
            return c == '8' && m_at.intermediates == 0;
        }
        // Past ASCII: ignored, the escape still waiting.
        break;
    case State::csiLeader:
        if (c >= 0x3C && c <= 0x3F) {
            m_at.leader = true;
            break;
        }
        m_at.state = State::csiParameters;
        m_at.slots = 1;
        m_at.digits = 0;
        m_at.value = 0;
        m_at.marginsMode = false;
        m_at.excessParameters = false;
        [[fallthrough]];
    case State::csiParameters:
        if (c >= '0' && c <= '9') {
            if (m_at.excessParameters || m_at.digits == kParameterDigits) {
                out.drop(p, p + 1);
            } else {
                m_at.digits += m_at.digits > 0 || c != '0';
                m_at.value = m_at.value * 10 + (c - '0');
            }
            break;
        }
        if (c == ';' || c == ':') {
            if (m_at.excessParameters || m_at.slots == kParameterSlots) {
                m_at.excessParameters = true;
                out.drop(p, p + 1);
            } else {
                ++m_at.slots;
                m_at.digits = 0;
                m_at.marginsMode |= m_at.value == kMarginsMode;
                m_at.value = 0;
            }
            break;
        }
        m_at.marginsMode |= m_at.value == kMarginsMode; // the last slot taken
        m_at.state = State::csiIntermediate;
        m_at.intermediates = 0;
        [[fallthrough]];
    case State::csiIntermediate:
        if (c >= 0x20 && c <= 0x2F) {
            ++m_at.intermediates;
            break;
        }
        if (c >= 0x40 && c <= 0x7E) {
            // A repeat draws libvterm's last glyph again, as often as it fits: safe where the glyph
            // is one column wide.
            if (c == 'b' && !m_at.leader && m_at.intermediates == 0 && m_at.marks.width() != 1)
                out.replace(p, kCancel);
            // A region, margins, the margins' mode or a soft reset (a mode switch that is not the
            // margins' own leaves the region as it is: bash switches bracketed paste at every prompt).
            m_at.regionMayHaveChanged |=
                c == 'r' || c == 's' || c == 'p' || ((c == 'h' || c == 'l') && m_at.marginsMode);
        }
        // Anything else ends the sequence unheard.
        m_at.state = State::ground;
        break;
    }
    return false;
}

// An escape's final byte (libvterm's on_escape), as far as it concerns text.
void TerminalParse::escapeFinal(unsigned char c)
{
    if (m_at.intermediates == 1 && m_at.intermediate >= '(' && m_at.intermediate <= '+') {
        // A character set designated: the tables libvterm knows (DEC graphics, British, ASCII);
        // another leaves the set as it was.
        if (c == '0' || c == 'A' || c == 'B')
            m_at.charsets.table[size_t(m_at.intermediate - '(')] = true;
        return;
    }
    if (m_at.intermediates != 0)
        return;
    if (c == 'n' || c == 'o') {
        m_at.charsets.inUse = c == 'n' ? 2 : 3;
    } else if (c == 'c') {
        // A full reset: UTF-8 in every set, and the region and margins gone.
        m_at.charsets = {};
        m_at.regionMayHaveChanged = true;
    }
}

QByteArray TerminalParse::cancelUnfinished()
{
    m_at.state = State::ground;
    m_at.heldEscape = false;
    return std::exchange(m_unfinished, {});
}

bool TerminalParse::takeRegionMayHaveChanged()
{
    return std::exchange(m_at.regionMayHaveChanged, false);
}

qsizetype TerminalParse::batchable(QByteArrayView bytes, int mostLineFeeds, int &lineFeeds)
{
    lineFeeds = 0;
    const auto *const start = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = start + bytes.size();
    // After the last line feed, and after the one before the line of the last text (with the line
    // feeds up to each); whether a character starts the text after the last line feed.
    qsizetype afterLineFeed = 0;
    qsizetype beforeText = 0;
    int lineFeedsBeforeText = 0;
    bool text = false;
    bool lineHasText = false;
    for (const unsigned char *p = start; p < end;) {
        const unsigned char c = *p;
        if (c >= 0x20 && c != 0x7F) {
            // A mark two columns wide may make a glyph as wide as the row (below).
            if (c == 0xE3 && end - p >= 3 && p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAF)
                break;
            if (c == 0xE3 && end - p >= 3 && p[1] == 0x82 && (p[2] == 0x99 || p[2] == 0x9A))
                break;
            if (!lineHasText) {
                // Marks that start a line's text would join a glyph libvterm drew on the row it
                // scrolled (its last glyph's row is not moved with it): a batch draws that glyph
                // elsewhere.
                int length = 0;
                if (c >= 0x80 && TerminalWidths::isCombining(decodeAt(p, end, length)))
                    break;
                lineHasText = true;
                if (lineFeeds == mostLineFeeds)
                    break;
                text = true;
                beforeText = afterLineFeed;
                lineFeedsBeforeText = lineFeeds;
            }
            ++p;
        } else if (c == '\n') {
            // libvterm moves no cursor for a line feed on the bottom row, which is so kept waiting to
            // wrap (after a character that reached the row's end) where a line feed higher up moves it
            // and cancels the wrap. A carriage return before it cancels the wrap in both, but where
            // the cursor was at the row's start already: a glyph as wide as the row, which a screen
            // of at least three columns (TerminalScreen) draws only with wide marks.
            if (lineFeeds == mostLineFeeds || p == start || p[-1] != '\r')
                break;
            ++p;
            ++lineFeeds;
            afterLineFeed = p - start;
            lineHasText = false;
        } else if (c == '\r' || c == '\b' || c == '\t' || c == kBell) {
            ++p;
        } else if (c == kEscape) {
            const qsizetype length = batchableSequence(p, end);
            if (length == 0)
                break;
            p += length;
        } else {
            break;
        }
    }
    // A character drawn after the last line feed is libvterm's last glyph before any mark could join
    // the run's: the run may take every line. Else it ends before the line of its last text.
    if (lineHasText || !text)
        return afterLineFeed;
    lineFeeds = lineFeedsBeforeText;
    return beforeText;
}
