/*
 * Builds the frames of both directions and reads the screen program's updates back. Each frame is
 * a kind byte and a four-byte payload length, then the payload. appendUpdate writes a zero length
 * first and patches it once the payload is complete. decodeUpdate walks a payload with Reader,
 * bounding every count before it allocates anything and refusing trailing bytes. FrameReader::next
 * cuts whole frames out of a growing buffer by moving m_start past each one, and compacts the
 * buffer only when nothing is left or only part of a frame has arrived.
 */
#include "terminal/ScreenWire.h"

#include <QtEndian>

namespace screenwire
{
namespace
{
void appendNumber(QByteArray &to, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    to.append(bytes, 4);
}

// The length counts payload bytes only; the five header bytes are not included.
void appendHeader(QByteArray &to, char kind, qsizetype payload)
{
    to.append(kind);
    appendNumber(to, quint32(payload));
}

// A row's first byte: whether it goes on from the one before, and whether a count of blank rows
// follows in place of its text.
constexpr quint8 kContinued = 1;
constexpr quint8 kRepeated = 2;

// A run of blank rows is written as the flag and its count; any other row as flag, length and
// text. Either way a row takes at least five bytes, which the bound on the scrolled-off count in
// decodeUpdate relies on.
void appendRow(QByteArray &to, const Row &row)
{
    if (row.repeat > 1) {
        to.append(char(kRepeated));
        appendNumber(to, row.repeat);
        return;
    }
    to.append(char(row.continued ? kContinued : 0));
    appendNumber(to, quint32(row.text.size()));
    to.append(row.text);
}

// Reads what an update holds, each part checked against its bound before it is used.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    // Fails without moving on when fewer than four bytes remain.
    bool number(quint32 &value)
    {
        if (m_bytes.size() - m_at < 4)
            return false;
        value = qFromLittleEndian<quint32>(m_bytes.data() + m_at);
        m_at += 4;
        return true;
    }
    bool byte(quint8 &value)
    {
        if (m_at >= m_bytes.size())
            return false;
        value = quint8(m_bytes[m_at++]);
        return true;
    }
    // Takes a repeat only where mayRepeat and only with a count above 1, as appendRow writes it.
    // Elsewhere the flag must be 0 or kContinued, so a repeat flag among changed rows fails. The
    // length is checked against the bytes left before slicing: a length of 24000 with 10 bytes
    // left fails.
    bool row(Row &row, bool mayRepeat)
    {
        quint8 flags = 0;
        quint32 length = 0;
        if (!byte(flags))
            return false;
        if (flags == kRepeated && mayRepeat) {
            row = {};
            return number(row.repeat) && row.repeat > 1;
        }
        const quint8 continued = flags;
        if (continued > kContinued || !number(length) || length > quint32(kMaximumRowBytes) ||
            qsizetype(length) > m_bytes.size() - m_at)
            return false;
        const QByteArrayView text = m_bytes.sliced(m_at, length);
        // Text the hub keeps and shows: well-formed UTF-8 only.
        if (!text.isValidUtf8())
            return false;
        row.text = text.toByteArray();
        row.continued = continued == 1;
        m_at += length;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};
} // namespace

void appendOutput(QByteArray &to, QByteArrayView bytes, quint8 channel)
{
    // The channel byte is part of the payload: three output bytes give a length of 4 and a frame
    // of 9 bytes.
    appendHeader(to, kOutput, bytes.size() + 1);
    to.append(char(channel));
    to.append(bytes);
}

void appendResize(QByteArray &to, int columns, int rows)
{
    // Columns and rows are cut to 16 bits each.
    appendHeader(to, kResize, 4);
    char bytes[4];
    qToLittleEndian(quint16(columns), bytes);
    qToLittleEndian(quint16(rows), bytes + 2);
    to.append(bytes, 4);
}

void appendFinish(QByteArray &to)
{
    appendHeader(to, kFinish, 0);
}

void appendUpdate(QByteArray &to, const Update &update)
{
    const qsizetype start = to.size();
    // Zero for now: the real length is written at the end, once it is known.
    appendHeader(to, kUpdate, 0);
    // The 64-bit count goes low half first; decodeUpdate joins the halves the same way.
    appendNumber(to, quint32(update.taken));
    appendNumber(to, quint32(update.taken >> 32));
    appendNumber(to, quint32(update.scrolledOff.size()));
    for (const Row &row : update.scrolledOff)
        appendRow(to, row);
    appendNumber(to, quint32(update.rows));
    to.append(char(update.alternate ? 1 : 0));
    appendNumber(to, quint32(update.changed.size()));
    for (const Update::Changed &changed : update.changed) {
        to.append(char(changed.alternate ? 1 : 0));
        appendNumber(to, quint32(changed.row));
        appendRow(to, changed.line);
    }
    // The length field sits just after the kind byte, at start + 1.
    qToLittleEndian(quint32(to.size() - start - kHeaderBytes), to.data() + start + 1);
}

std::optional<Update> decodeUpdate(QByteArrayView payload)
{
    Reader reader(payload);
    Update update;
    quint32 low = 0;
    quint32 high = 0;
    quint32 scrolled = 0;
    if (!reader.number(low) || !reader.number(high) || !reader.number(scrolled))
        return std::nullopt;
    update.taken = std::uint64_t(high) << 32 | low;
    // Each row takes at least five bytes: a count past that is a lie, caught before any room is made.
    if (scrolled > quint32(payload.size() / 5))
        return std::nullopt;
    update.scrolledOff.resize(scrolled);
    for (Row &row : update.scrolledOff)
        if (!reader.row(row, true))
            return std::nullopt;
    quint32 rows = 0;
    quint8 alternate = 0;
    quint32 changed = 0;
    // Rows must lie between 1 and kMaximumRows. At most two changes per row are allowed, one for
    // each of the two screens a change may name.
    if (!reader.number(rows) || rows < 1 || rows > quint32(kMaximumRows) || !reader.byte(alternate) ||
        alternate > 1 || !reader.number(changed) || changed > 2 * rows)
        return std::nullopt;
    update.rows = int(rows);
    update.alternate = alternate == 1;
    update.changed.resize(changed);
    for (Update::Changed &row : update.changed) {
        quint8 buffer = 0;
        quint32 index = 0;
        if (!reader.byte(buffer) || buffer > 1 || !reader.number(index) || index >= rows || !reader.row(row.line, false))
            return std::nullopt;
        row.alternate = buffer == 1;
        row.row = int(index);
    }
    // Bytes past the last changed row make the whole update invalid.
    if (!reader.atEnd())
        return std::nullopt;
    return update;
}

std::optional<FrameReader::Frame> FrameReader::next()
{
    if (m_broken)
        return std::nullopt;
    const qsizetype available = m_buffer.size() - m_start;
    if (available < kHeaderBytes) {
        // Everything taken: the room is used again from the start.
        if (available == 0 && m_start > 0) {
            m_buffer.resize(0);
            m_start = 0;
        }
        return std::nullopt;
    }
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_start + 1);
    // Once broken, the reader stays broken: next returns nothing from then on, whatever is
    // appended.
    if (qsizetype(length) > m_maximumPayload) {
        m_broken = true;
        return std::nullopt;
    }
    if (available - kHeaderBytes < qsizetype(length)) {
        // A frame under way: what was taken before it goes, so the buffer holds one frame at most.
        if (m_start > 0) {
            m_buffer.remove(0, m_start);
            m_start = 0;
        }
        return std::nullopt;
    }
    Frame frame;
    frame.kind = m_buffer[m_start];
    // The view points into m_buffer, which the following call may shift or empty.
    frame.payload = QByteArrayView(m_buffer).sliced(m_start + kHeaderBytes, length);
    // Header included: ScreenProgram adds this to its count of taken bytes.
    frame.size = kHeaderBytes + length;
    m_start += frame.size;
    return frame;
}
} // namespace screenwire
