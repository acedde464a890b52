/*
 * Turns terminal output into plain text with a small state machine kept between calls, taking one
 * UTF-8 character per step. In text, tabs and printable characters are copied and CR, LF or CR LF
 * each become one line feed. Other controls are dropped. An ESC starts a sequence whose bytes are
 * consumed until its terminator.
 */
#include "workspace/TerminalTranscriptDecoder.h"

#include "core/Utf8.h"

namespace
{
constexpr char32_t kEscape = 0x1B;
constexpr char32_t kBell = 0x07;
} // namespace

QByteArray TerminalTranscriptDecoder::append(QByteArrayView utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    const auto *const bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    for (qsizetype at = 0; at < utf8.size();) {
        // One character at a time: a character past ASCII is one step, whatever its length.
        const qsizetype length = std::min<qsizetype>(utf8::sequenceLength(bytes[at]), utf8.size() - at);
        // 0x100 is above every byte compared below, so a character past ASCII never ends a
        // sequence or counts as a control.
        const char32_t c = length == 1 ? bytes[at] : 0x100; // past ASCII: only its range matters below
        const bool printable = (c >= 0x20 && c <= 0x7E) ||
                               (length > 1 && !(bytes[at] == 0xC2 && bytes[at + 1] < 0xA0)); // U+00A0 on
        switch (m_state) {
        case State::text:
            if (c == '\t' || printable) {
                out.append(utf8.sliced(at, length));
                m_previousWasCR = false;
            } else if (c == '\n') {
                // The LF of a CR LF pair adds nothing, so "a\r\nb" gives "a\nb", and "a\rb" gives
                // "a\nb" too.
                if (!m_previousWasCR)
                    out.append('\n');
                m_previousWasCR = false;
            } else if (c == '\r') {
                out.append('\n');
                m_previousWasCR = true;
            } else if (c == kEscape) {
                m_state = State::escape;
                m_previousWasCR = false;
            }
            break;
        case State::escape:
            // Any other byte after ESC ends a two-byte sequence and returns to text.
            m_state = c == 'P' || c == 'X' || c == '^' || c == '_' ? State::controlString
                      : c == '['                                     ? State::csi
                      : c == ']'                                     ? State::osc
                                                                     : State::text;
            break;
        case State::csi:
            if (c >= 0x40 && c <= 0x7E)
                m_state = State::text;
            break;
        case State::osc:
            if (c == kBell)
                m_state = State::text;
            else if (c == kEscape)
                m_state = State::oscEscape;
            break;
        case State::oscEscape:
            // An ESC not followed by a backslash leaves the command open rather than ending it.
            m_state = c == '\\' ? State::text : State::osc;
            break;
        case State::controlString:
            if (c == kEscape)
                m_state = State::controlStringEscape;
            break;
        case State::controlStringEscape:
            m_state = c == '\\' ? State::text : State::controlString;
            break;
        }
        at += length;
    }
    return out;
}
