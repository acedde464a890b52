#include "workspace/ShellTranscript.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cstring>

namespace
{
using utf8::isContinuation;

// The cut-off front of the buffer is dropped only once it is three times as long as the cap: capping
// then costs a third of a copy per byte appended (rather than one per append), for a buffer of at
// most four times the cap.
constexpr qsizetype kDroppedBeforeMove = 3 * ShellTranscript::kMaximumBytes;

void dropTrailingBlanks(QByteArray &text, qsizetype from)
{
    qsizetype end = text.size();
    while (end > from && text[end - 1] == ' ')
        --end;
    text.truncate(end);
}
} // namespace

ShellTranscript::ShellTranscript()
    : m_screen(kColumns, kRows, [this](QByteArrayView text, bool continuesPrevious) {
          scrolledOff(text, continuesPrevious);
      })
{
}

qsizetype ShellTranscript::lastCharacterStart(QByteArrayView bytes)
{
    qsizetype start = bytes.size() - 1;
    while (start > 0 && bytes.size() - start < kMaximumHeldBack &&
           isContinuation(static_cast<unsigned char>(bytes[start])))
        --start;
    return start;
}

qsizetype ShellTranscript::validPrefixOfOutput(QByteArrayView bytes)
{
    // Usually the whole message is valid, or valid but for a character cut off at its end: Qt's
    // validation is fast for both, and only the tail of at most four bytes is read one by one.
    if (bytes.isValidUtf8())
        return bytes.size();
    const qsizetype lastStart = lastCharacterStart(bytes);
    if (lastStart > 0 && bytes.first(lastStart).isValidUtf8())
        return lastStart + utf8::validPrefixLength(bytes.sliced(lastStart));
    return utf8::validPrefixLength(bytes);
}

QByteArrayView ShellTranscript::completeHeldBack(QByteArray &heldBack, QByteArrayView bytes)
{
    const qsizetype held = heldBack.size();
    const qsizetype missing = utf8::sequenceLength(static_cast<unsigned char>(heldBack[0])) - held;
    if (missing <= 0 || missing > bytes.size())
        return bytes;
    char bytesOfCharacter[4];
    std::memcpy(bytesOfCharacter, heldBack.constData(), size_t(held));
    std::memcpy(bytesOfCharacter + held, bytes.data(), size_t(missing));
    const QByteArrayView character(bytesOfCharacter, held + missing);
    if (!utf8::isWellFormed(character))
        return bytes;
    write(character);
    heldBack.clear();
    return bytes.sliced(missing);
}

void ShellTranscript::append(QByteArrayView bytes, quint8 channel)
{
    QByteArray &heldBack = m_heldBack[channel];
    // Output is cut at arbitrary bytes: the rest of a character held back from the last message
    // usually opens this one. Completed, the character is written on its own, and the rest of the
    // message goes on as if nothing had been held back.
    if (!heldBack.isEmpty() && !bytes.isEmpty())
        bytes = completeHeldBack(heldBack, bytes);
    if (heldBack.isEmpty() && !bytes.isEmpty()) {
        // Usually output is whole but for a character cut off at its end, which is held back.
        const qsizetype lastStart = lastCharacterStart(bytes);
        const bool cut = utf8::sequenceLength(static_cast<unsigned char>(bytes[lastStart])) > bytes.size() - lastStart;
        const QByteArrayView whole = cut ? bytes.first(lastStart) : bytes;
        if (whole.isValidUtf8()) {
            write(whole);
            if (cut)
                heldBack = bytes.sliced(lastStart).toByteArray();
            trim();
            return;
        }
    }
    QByteArrayView pending = bytes;
    if (!heldBack.isEmpty()) {
        heldBack.append(bytes);
        pending = heldBack;
    }
    // The longest valid prefix that leaves at most kMaximumHeldBack bytes behind.
    const qsizetype count = pending.size();
    const qsizetype valid = validPrefixOfOutput(pending);
    QByteArray rest;
    if (valid >= 1 && valid >= count - kMaximumHeldBack) {
        write(pending.first(valid));
        rest = pending.sliced(valid).toByteArray();
    } else if (count <= kMaximumHeldBack) {
        rest = pending.toByteArray();
    } else {
        // Too much that never became valid: shown at once, each invalid part as U+FFFD.
        QByteArray replaced;
        utf8::appendWellFormed(replaced, std::string_view(pending.data(), size_t(pending.size())));
        write(replaced);
    }
    heldBack = std::move(rest);
    trim();
}

void ShellTranscript::write(QByteArrayView utf8)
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

void ShellTranscript::scrolledOff(QByteArrayView text, bool continuesPrevious)
{
    if (!continuesPrevious || m_lastLine < 0) {
        if (m_lastLine >= 0) {
            dropTrailingBlanks(m_buffer, std::max(m_lastLine, m_start));
            m_buffer += '\n';
        }
        m_lastLine = m_buffer.size();
    }
    m_buffer += text;
}

void ShellTranscript::resize(int columns, int rows)
{
    m_screen.resize(columns, rows);
    trim();
}

void ShellTranscript::finish()
{
    m_heldBack.clear();
    m_marks.reset();
    m_screen.finish();
    trim();
}

void ShellTranscript::clear()
{
    m_heldBack.clear();
    m_marks.reset();
    m_screen.reset();
    m_buffer.clear();
    m_start = 0;
    m_cut = 0;
    m_lastLine = -1;
}

void ShellTranscript::trim()
{
    if (m_buffer.size() - m_start <= kMaximumBytes)
        return;
    // A line longer than the cap loses its start with the rest.
    qsizetype start = m_buffer.size() - kMaximumBytes;
    while (start < m_buffer.size() && isContinuation(static_cast<unsigned char>(m_buffer[start])))
        ++start;
    m_cut += start - m_start;
    m_start = start;
    if (m_start >= kDroppedBeforeMove) {
        // Moved in place: the buffer keeps its room (QByteArray::remove would keep it at the front
        // and make the next growth a new allocation).
        const qsizetype kept = m_buffer.size() - m_start;
        std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(kept));
        m_buffer.resize(kept);
        if (m_lastLine >= 0)
            m_lastLine = std::max<qsizetype>(m_lastLine - m_start, 0);
        m_start = 0;
    }
}

QByteArrayView ShellTranscript::finished() const
{
    const qsizetype end = m_lastLine < 0 ? m_start : std::max(m_lastLine, m_start);
    return QByteArrayView(m_buffer).sliced(m_start, end - m_start);
}

qint64 ShellTranscript::cutBytes() const
{
    return m_cut;
}

QByteArray ShellTranscript::open() const
{
    const QByteArray screen = m_screen.text();
    QByteArray out;
    if (m_lastLine >= 0)
        out = QByteArrayView(m_buffer).sliced(std::max(m_lastLine, m_start)).toByteArray();
    if (m_screen.continuesHistory() && !screen.isEmpty()) {
        // The screen's first row was wrapped from the history's last: one line.
        out += screen;
    } else {
        dropTrailingBlanks(out, 0);
        if (!screen.isEmpty()) {
            if (m_lastLine >= 0)
                out += '\n';
            out += screen;
        }
    }
    return out;
}

QByteArrayView ShellTranscript::lastBytes(QByteArrayView text)
{
    if (text.size() <= kMaximumBytes)
        return text;
    qsizetype start = text.size() - kMaximumBytes;
    while (start < text.size() && isContinuation(static_cast<unsigned char>(text[start])))
        ++start;
    return text.sliced(start);
}

QByteArray ShellTranscript::utf8() const
{
    // The history and the screen's lines together keep their last bytes.
    const QByteArray text = finished().toByteArray() + open();
    return text.size() <= kMaximumBytes ? text : lastBytes(text).toByteArray();
}

bool ShellTranscript::isEmpty() const
{
    return finished().isEmpty() && open().isEmpty();
}
