/*
 * Sends the shell's output to the screen as one write per message. append gathers into m_write
 * what the channels hand over as whole UTF-8, and gather copies it in stretches, leaving out each
 * two-byte C1 control.
 */
#include "terminal/TerminalInput.h"

#include "terminal/TerminalScreen.h"

#include <cstring>

void TerminalInput::append(QByteArrayView bytes, quint8 channel)
{
    // Cleared on every call, so nothing from an earlier message is written again.
    m_write.clear();
    m_channels.take(bytes, channel, [this](QByteArrayView utf8) { gather(utf8); });
    if (!m_write.isEmpty())
        m_screen.write(m_write);
}

void TerminalInput::reset()
{
    m_channels.clear();
}

void TerminalInput::gather(QByteArrayView utf8)
{
    // The C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const char *const end = utf8.data() + utf8.size();
    const char *from = utf8.data();
    // memchr finds each 0xC2 lead. One followed by a byte up to 0x9F is dropped together with that
    // byte: "a\xC2\x85b" gives "ab". Other pairs, such as the one for U+00A0, are skipped over and
    // kept.
    for (const char *p = from; p < end;) {
        const void *lead = std::memchr(p, 0xC2, size_t(end - p));
        if (!lead)
            break;
        p = static_cast<const char *>(lead);
        if (p + 1 < end && static_cast<unsigned char>(p[1]) <= 0x9F) {
            m_write.append(from, p - from);
            from = p + 2;
        }
        p += 2;
    }
    m_write.append(from, end - from);
}
