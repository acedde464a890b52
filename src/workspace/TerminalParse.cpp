/*
 * Follows, across successive writes, where a terminal parser stands and whether a sequence went by
 * that may move the scroll region. take resumes from the saved state and jumps from ESC to ESC
 * with memchr while in ground. It steps byte by byte through a sequence and drops to unknown on
 * anything it does not follow. That state lasts until resynchronised, and reaching it raises the
 * region flag. takeRegionMayHaveChanged reads that flag and clears it. batchable is static, keeps
 * no state, and reads a run from ground on its own terms.
 */
#include "workspace/TerminalParse.h"

#include <cstring>

namespace
{
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;

bool isFinal(unsigned char c)
{
    // Final bytes end both a CSI and an ESC sequence with intermediates.
    return c >= 0x40 && c <= 0x7E;
}

// The length of the sequence at `s` (an ESC) when a batch may hold it and it is whole before `end`;
// else 0.
qsizetype batchableSequence(const unsigned char *s, const unsigned char *end)
{
    // A lone ESC at the end of the bytes gives 0, so the batch stops before it.
    if (end - s < 2)
        return 0;
    const unsigned char kind = s[1];
    if (kind == '[') {
        // Graphic rendition or erase in line, with plain parameters only.
        for (const unsigned char *p = s + 2; p < end; ++p) {
            if ((*p >= '0' && *p <= '9') || *p == ';' || *p == ':')
                continue;
            // Example: ESC "[1;31m" has its "m" at offset 6 and gives 7; a private marker such as
            // "?" or any other final gives 0.
            return *p == 'm' || *p == 'K' ? p + 1 - s : 0;
        }
        // Parameters reaching the end are an unfinished sequence, so they are not batched.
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

void TerminalParse::take(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    // Worked on in a local and stored at the end, so that a sequence split across writes resumes
    // in the next call.
    State state = m_state;
    while (p < end && state != State::unknown) {
        if (state == State::ground) {
            // Text and controls alike leave the parser in ground; only an ESC starts a sequence.
            const void *escape = std::memchr(p, kEscape, size_t(end - p));
            // No ESC in the rest: it is all ground and the state stays so.
            if (!escape)
                break;
            p = static_cast<const unsigned char *>(escape) + 1;
            state = State::escape;
            continue;
        }
        const unsigned char c = *p++;
        switch (state) {
        case State::escape:
            if (c == '[')
                state = State::csi;
            else if (c == ']')
                state = State::osc;
            else if (c == 'P' || c == 'X' || c == '^' || c == '_')
                state = State::string;
            else if (c >= 0x20 && c <= 0x2F)
                state = State::escapeIntermediate;
            else if (c >= 0x30 && c <= 0x7E) {
                // Any other single final byte ends the sequence without touching the region.
                m_regionMayHaveChanged |= c == 'c'; // a full reset
                state = State::ground;
            } else
                state = State::unknown;
            break;
        case State::escapeIntermediate:
            // 0x30 to 0x7E end the sequence, and further intermediates (0x20 to 0x2F) keep it
            // open.
            if (isFinal(c) || (c >= 0x30 && c <= 0x3F))
                state = State::ground;
            else if (c < 0x20 || c > 0x2F)
                state = State::unknown;
            break;
        case State::csi:
            if (isFinal(c)) {
                // A region, margins, a mode (the margins' own) or a soft reset.
                m_regionMayHaveChanged |= c == 'r' || c == 's' || c == 'h' || c == 'l' || c == 'p';
                state = State::ground;
            } else if (c < 0x20 || c > 0x3F) {
                state = State::unknown;
            }
            break;
        case State::osc:
            if (c == kBell)
                state = State::ground;
            else if (c == kEscape)
                state = State::oscEscape;
            else if (c < 0x20)
                state = State::unknown;
            break;
        case State::string:
            if (c == kEscape)
                state = State::stringEscape;
            else if (c < 0x20)
                state = State::unknown;
            break;
        case State::oscEscape:
        case State::stringEscape:
            // Only a backslash completes the terminator; any other byte after that ESC is not
            // followed.
            state = c == '\\' ? State::ground : State::unknown;
            break;
        case State::ground:
        case State::unknown:
            break;
        }
    }
    // A sequence not followed may have set the region, so it is taken as changed.
    if (state == State::unknown)
        m_regionMayHaveChanged = true;
    m_state = state;
}

bool TerminalParse::takeRegionMayHaveChanged()
{
    // Read and cleared: a second call returns false unless take raised the flag in between.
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
    // With mostLineFeeds 0 the loop never runs and the result is 0.
    for (const unsigned char *p = start; p < end && lineFeeds < mostLineFeeds;) {
        const unsigned char c = *p;
        // Bytes past ASCII count as text here.
        if (c >= 0x20 && c != 0x7F) {
            ++p;
        } else if (c == '\n') {
            ++p;
            ++lineFeeds;
            // The batch advances only at line feeds. Example: "ab\ncd" gives 3, with lineFeeds 1.
            batch = p - start;
        } else if (c == '\r' || c == '\b' || c == '\t' || c == kBell) {
            ++p;
        } else if (c == kEscape) {
            const qsizetype length = batchableSequence(p, end);
            // An unfinished or unlisted sequence ends the scan, and the batch stays at the last
            // line feed.
            if (length == 0)
                break;
            p += length;
        } else {
            // Other controls, such as DEL or form feed, end the scan.
            break;
        }
    }
    return batch;
}
