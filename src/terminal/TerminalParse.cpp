#include "terminal/TerminalParse.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;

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

    void drop(const unsigned char *p)
    {
        copyUpTo(p);
        m_from = p + 1;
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
    QByteArrayView finish(const unsigned char *begin, const unsigned char *end)
    {
        if (!m_mending)
            return QByteArrayView(begin, end - begin);
        copyUpTo(end);
        return m_mended;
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

namespace
{
constexpr unsigned char kCancel = 0x18;
// The mode of the left and right margins (DECLRMM).
constexpr int kMarginsMode = 69;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kDelete = 0x7F;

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
} // namespace

void TerminalParse::followText(const unsigned char *begin, const unsigned char *end)
{
    // The last character of the last run of text before `end`.
    const unsigned char *runEnd = end;
    while (runEnd > begin && !isText(runEnd[-1]))
        --runEnd;
    if (runEnd == begin)
        return;
    // libvterm takes the character after a single shift alone, and it may be drawn where a mark
    // after it is not joined to it: where the text's last character stands is not followed.
    m_repeatable = runEnd[-1] < 0x80 && !std::exchange(m_singleShift, false);
}

QByteArrayView TerminalParse::guard(QByteArrayView bytes, QByteArray &mended)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    Output out(begin, mended);
    // Where the sequence under way started in these bytes (nullptr: in an earlier write).
    const unsigned char *sequenceStart = nullptr;
    const unsigned char *p = begin;
    while (p < end) {
        if (m_state == State::ground) {
            // Text and controls leave the parser in ground; only an ESC starts a sequence.
            const void *escape = std::memchr(p, kEscape, size_t(end - p));
            const unsigned char *stop = escape ? static_cast<const unsigned char *>(escape) : end;
            followText(p, stop);
            if (stop == end)
                break;
            sequenceStart = stop;
            m_state = State::escape;
            m_intermediates = false;
            p = stop + 1;
            continue;
        }
        if (m_state == State::string) {
            // The string's bytes are taken as they come, up to a control.
            while (p < end && *p >= 0x20)
                ++p;
            if (p == end)
                break;
        }
        const unsigned char c = *p;
        if (c == 0 || c == kDelete) {
            if (m_heldEscape)
                out.drop(p);
        } else if (c == kCancel || c == kSubstitute) {
            m_heldEscape = false;
            m_state = State::ground;
        } else if (c == kEscape) {
            if (m_heldEscape) {
                out.insertBefore(p, "\x1b");
                m_heldEscape = false;
            }
            if (m_state == State::string) {
                m_state = State::stringEscape;
                if (p + 1 == end || !followsStringEscape(p[1])) {
                    out.drop(p);
                    m_heldEscape = true;
                }
            } else {
                sequenceStart = p;
                m_state = State::escape;
                m_intermediates = false;
            }
        } else if (c < 0x20 && !(c == kBell && m_state == State::string)) {
            // A control acts where the parser stands. (With the ESC held, the string's state is
            // libvterm's, where BEL would end the string.)
            if (m_heldEscape && c == kBell)
                out.drop(p);
        } else {
            if (m_heldEscape) {
                out.insertBefore(p, "\x1b");
                m_heldEscape = false;
            }
            takeSequenceByte(p, out);
        }
        ++p;
    }
    if (m_state == State::ground) {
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
    return out.finish(begin, end);
}

// A byte of a sequence or a string, past the controls (or BEL ending a string).
void TerminalParse::takeSequenceByte(const unsigned char *p, Output &out)
{
    const unsigned char c = *p;
    switch (m_state) {
    case State::ground:
        break;
    case State::string:
        // Only BEL comes here.
        m_state = State::ground;
        break;
    case State::stringEscape:
        if (c == '\\') {
            m_state = State::ground;
            break;
        }
        m_state = State::escape;
        [[fallthrough]];
    case State::escape:
        if (c == 'P' || c == ']') {
            // A device control string becomes an operating-system command, which libvterm parses
            // the same way: a program's device control does nothing libvterm shows, and its answer
            // to a status request it does not know passes a number to printf for a string.
            if (c == 'P')
                out.replace(p, ']');
            m_state = State::string;
        } else if (c == '[') {
            m_state = State::csiLeader;
            m_leader = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            m_intermediates = true;
        } else if (!m_intermediates && c >= 0x40 && c < 0x60) {
            // A C1 control: among them the single shifts.
            m_singleShift |= c == 'N' || c == 'O';
            m_state = State::ground;
        } else if (c >= 0x30 && c < 0x7F) {
            m_regionMayHaveChanged |= c == 'c' && !m_intermediates; // a full reset
            // libvterm restores a cursor saved on a larger screen off the smaller one, where the next
            // character is drawn past its rows; every control sequence it acts on puts the cursor
            // back within them, and the secondary attributes' request changes nothing else.
            if (c == '8' && !m_intermediates)
                out.insertBefore(p + 1, "\x1b[>c");
            m_state = State::ground;
        }
        // Past ASCII: ignored, the escape still waiting.
        break;
    case State::csiLeader:
        if (c >= 0x3C && c <= 0x3F) {
            m_leader = true;
            break;
        }
        m_state = State::csiParameters;
        m_slots = 1;
        m_digits = 0;
        m_value = 0;
        m_marginsMode = false;
        m_excessParameters = false;
        [[fallthrough]];
    case State::csiParameters:
        if (c >= '0' && c <= '9') {
            if (m_excessParameters || m_digits == kParameterDigits) {
                out.drop(p);
            } else {
                m_digits += m_digits > 0 || c != '0';
                m_value = m_value * 10 + (c - '0');
            }
            break;
        }
        if (c == ';' || c == ':') {
            if (m_excessParameters || m_slots == kParameterSlots) {
                m_excessParameters = true;
                out.drop(p);
            } else {
                ++m_slots;
                m_digits = 0;
                m_marginsMode |= m_value == kMarginsMode;
                m_value = 0;
            }
            break;
        }
        m_marginsMode |= m_value == kMarginsMode; // the last slot taken
        m_state = State::csiIntermediate;
        m_intermediates = false;
        [[fallthrough]];
    case State::csiIntermediate:
        if (c >= 0x20 && c <= 0x2F) {
            m_intermediates = true;
            break;
        }
        if (c >= 0x40 && c <= 0x7E) {
            if (c == 'b' && !m_leader && !m_intermediates && !m_repeatable)
                out.replace(p, kCancel);
            // A region, margins, the margins' mode or a soft reset (a mode switch that is not the
            // margins' own leaves the region as it is: bash switches bracketed paste at every prompt).
            m_regionMayHaveChanged |= c == 'r' || c == 's' || c == 'p' || ((c == 'h' || c == 'l') && m_marginsMode);
        }
        // Anything else ends the sequence unheard.
        m_state = State::ground;
        break;
    }
}

QByteArray TerminalParse::cancelUnfinished()
{
    m_state = State::ground;
    m_heldEscape = false;
    return std::exchange(m_unfinished, {});
}

bool TerminalParse::takeRegionMayHaveChanged()
{
    const bool changed = m_regionMayHaveChanged;
    m_regionMayHaveChanged = false;
    return changed;
}

qsizetype TerminalParse::batchable(QByteArrayView bytes, int mostLineFeeds, int &lineFeeds)
{
    lineFeeds = 0;
    const auto *const start = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = start + bytes.size();
    qsizetype batch = 0;
    for (const unsigned char *p = start; p < end && lineFeeds < mostLineFeeds;) {
        const unsigned char c = *p;
        if (c >= 0x20 && c != 0x7F) {
            ++p;
        } else if (c == '\n') {
            ++p;
            ++lineFeeds;
            batch = p - start;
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
    return batch;
}
