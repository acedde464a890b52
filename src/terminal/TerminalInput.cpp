#include "terminal/TerminalInput.h"

#include "core/Utf8.h"
#include "terminal/TerminalScreen.h"

void TerminalInput::append(QByteArrayView bytes, quint8 channel)
{
    m_channels.take(bytes, channel, [this](QByteArrayView utf8) { write(utf8); });
}

void TerminalInput::reset()
{
    m_channels.clear();
    m_marks.reset();
}

void TerminalInput::write(QByteArrayView utf8)
{
    // Left out: the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8) and the zero-width
    // characters past those a cell keeps (TerminalMarks). The runs between go to the screen as they
    // are, which takes a sequence cut between two writes.
    const auto *const begin = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = begin + utf8.size();
    const unsigned char *run = begin;
    for (const unsigned char *p = begin; p < end;) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            m_marks.take(lead);
            ++p;
            continue;
        }
        const int length = utf8::sequenceLength(lead);
        if (end - p < length)
            break; // not a whole character: written as it is
        char32_t character = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            character = (character << 6) | (p[i] & 0x3F);
        if ((character >= 0x80 && character <= 0x9F) || m_marks.leaveOut(character)) {
            m_screen.write(QByteArrayView(run, p - run));
            run = p + length;
        }
        p += length;
    }
    m_screen.write(QByteArrayView(run, end - run));
}
