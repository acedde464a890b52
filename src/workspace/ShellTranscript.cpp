#include "workspace/ShellTranscript.h"

#include "core/Utf8.h"
#include "workspace/ScreenProcess.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace
{
using utf8::isContinuation;

// The cut-off front of the buffer is dropped only once it is three times as long as the cap: capping
// then costs a third of a copy per byte appended (rather than one per append), for a buffer of at
// most four times the cap.
constexpr qsizetype kDroppedBeforeMove = 3 * ShellTranscript::kMaximumBytes;
// The most output one request holds.
constexpr qsizetype kMaximumPiece = screenwire::kMaximumRequest - 1;

void dropTrailingBlanks(QByteArray &text, qsizetype from)
{
    qsizetype end = text.size();
    while (end > from && text[end - 1] == ' ')
        --end;
    text.truncate(end);
}

bool blank(const screenwire::Row &row)
{
    return !row.continued && row.text.trimmed().isEmpty();
}
} // namespace

const QByteArray ShellTranscript::kRestartedNotice =
    QByteArrayLiteral("The output after this point could not be drawn; the screen was started again.");
const QByteArray ShellTranscript::kPlainNotice =
    QByteArrayLiteral("The output after this point could not be drawn, and the screen failed too often to be "
                      "started again: it is shown as plain text.");

ShellTranscript::ShellTranscript(DrawingFactory drawing, QObject *parent)
    : QObject(parent), m_factory(drawing ? std::move(drawing) : ScreenProcess::factory())
{
    for (std::vector<screenwire::Row> &screen : m_screen)
        screen.resize(size_t(kRows));
}

ShellTranscript::~ShellTranscript() = default;

bool ShellTranscript::startDrawing()
{
    std::unique_ptr<ScreenDrawing> drawing = m_factory();
    // What a drawing says once another has taken its place goes nowhere.
    const std::uint64_t generation = ++m_drawingGeneration;
    ScreenDrawing::Events events;
    events.updated = [this, generation](screenwire::Update &&update) {
        if (generation == m_drawingGeneration)
            updated(std::move(update));
    };
    events.failed = [this, generation](const QString &why) {
        if (generation == m_drawingGeneration)
            failed(why);
    };
    try {
        drawing->start(std::move(events));
    } catch (const ScreenDrawing::StartError &error) {
        // A screen that cannot be started at all will not start on a second try either.
        handOffScreen();
        QByteArray why(error.what());
        if (why.endsWith('.'))
            why.chop(1);
        scrolledOff(QByteArrayLiteral("The shell's screen could not be started (") + why +
                        QByteArrayLiteral("), so its output is shown as plain text."),
                    false);
        m_plain = true;
        Q_EMIT changed();
        return false;
    }
    m_drawing = std::move(drawing);
    m_drawingStart = m_sent;
    if (m_columns != kColumns || m_rows != kRows) {
        QByteArray frames;
        screenwire::appendResize(frames, m_columns, m_rows);
        deliver(frames);
    }
    return true;
}

void ShellTranscript::send(const QByteArray &frames)
{
    if (!m_drawing && !startDrawing())
        return;
    deliver(frames);
}

void ShellTranscript::deliver(const QByteArray &frames)
{
    m_undrawnFrames += frames;
    m_sent += std::uint64_t(frames.size());
    m_drawing->send(frames);
}

void ShellTranscript::append(QByteArrayView bytes, quint8 channel)
{
    if (!m_plain && !m_drawing)
        startDrawing();
    if (m_plain) {
        appendPlain(m_plainText, bytes, channel);
        return;
    }
    // A request at most as large as the channel's messages.
    m_frames.resize(0);
    do {
        const qsizetype piece = std::min(bytes.size(), kMaximumPiece);
        screenwire::appendOutput(m_frames, bytes.first(piece), channel);
        bytes = bytes.sliced(piece);
    } while (!bytes.isEmpty());
    send(m_frames);
}

void ShellTranscript::resize(int columns, int rows)
{
    if (columns == m_columns && rows == m_rows)
        return;
    m_columns = columns;
    m_rows = rows;
    if (m_plain || !m_drawing)
        return; // a screen started later starts at this size
    m_frames.resize(0);
    screenwire::appendResize(m_frames, columns, rows);
    send(m_frames);
}

void ShellTranscript::finish()
{
    if (m_plain) {
        m_plainText = {};
        return;
    }
    if (!m_drawing)
        return; // nothing was drawn
    m_frames.resize(0);
    screenwire::appendFinish(m_frames);
    send(m_frames);
}

void ShellTranscript::clear()
{
    ++m_drawingGeneration;
    m_drawing.reset();
    m_failedDrawing.reset();
    m_restarts = 0;
    m_plain = false;
    m_drawn = m_sent;
    for (std::vector<screenwire::Row> &screen : m_screen)
        screen.assign(screen.size(), {});
    m_alternate = false;
    m_plainText = {};
    m_undrawnFrames.clear();
    m_undrawnFrom = 0;
    m_buffer.clear();
    m_start = 0;
    m_cut = 0;
    m_lastLine = -1;
}

void ShellTranscript::updated(screenwire::Update &&update)
{
    const std::uint64_t drawnNow = m_drawingStart + update.taken;
    if (drawnNow > m_sent || drawnNow < m_drawn) {
        // A screen that says it took what it was never sent is not believed again.
        failed(QStringLiteral("The screen answered for output it was not sent."));
        return;
    }
    for (const screenwire::Row &row : update.scrolledOff) {
        if (row.repeat > 1)
            scrolledOffBlank(row.repeat);
        else
            scrolledOff(row.text, row.continued);
    }
    for (std::vector<screenwire::Row> &screen : m_screen)
        screen.resize(size_t(update.rows));
    m_alternate = update.alternate;
    for (screenwire::Update::Changed &changed : update.changed)
        m_screen[changed.alternate ? 1 : 0][size_t(changed.row)] = std::move(changed.line);
    trim();
    const bool progressed = drawnNow > m_drawn;
    m_drawn = drawnNow;
    m_undrawnFrom = m_undrawnFrames.size() - qsizetype(m_sent - m_drawn);
    if (2 * m_undrawnFrom >= m_undrawnFrames.size()) {
        m_undrawnFrames.remove(0, m_undrawnFrom);
        m_undrawnFrom = 0;
    }
    if (!update.scrolledOff.empty() || !update.changed.empty())
        Q_EMIT changed();
    if (progressed)
        Q_EMIT drawn();
}

void ShellTranscript::failed(const QString &)
{
    // Out of the way first, and gone once the call that reported the failure has returned: the
    // failure may be reported from inside it.
    ++m_drawingGeneration;
    m_failedDrawing = std::move(m_drawing);
    QTimer::singleShot(0, this, [this] { m_failedDrawing.reset(); });
    handOffScreen();
    if (m_restarts < kMaximumRestarts) {
        ++m_restarts;
        scrolledOff(kRestartedNotice, false);
    } else {
        scrolledOff(kPlainNotice, false);
        m_plain = true;
    }
    // What the failed screen had not drawn is shown as plain text under the notice; the output after
    // it goes to the next screen, which starts as soon as there is any.
    PlainText undrawn;
    screenwire::FrameReader frames(screenwire::kMaximumRequest);
    frames.append(QByteArrayView(m_undrawnFrames).sliced(m_undrawnFrom));
    m_undrawnFrames.clear();
    m_undrawnFrom = 0;
    while (const std::optional<screenwire::FrameReader::Frame> frame = frames.next())
        if (frame->kind == screenwire::kOutput && !frame->payload.isEmpty())
            appendPlain(m_plain ? m_plainText : undrawn, frame->payload.sliced(1), quint8(frame->payload[0]));
    m_drawn = m_sent;
    trim();
    Q_EMIT changed();
    Q_EMIT drawn();
}

void ShellTranscript::appendPlain(PlainText &plain, QByteArrayView bytes, quint8 channel)
{
    bool any = false;
    plain.channels.take(bytes, channel, [&](QByteArrayView utf8) {
        const QByteArray text = plain.decoders[channel].append(utf8);
        for (QByteArrayView rest = text; !rest.isEmpty();) {
            const qsizetype feed = rest.indexOf('\n');
            const QByteArrayView line = feed < 0 ? rest : rest.first(feed);
            if (!line.isEmpty()) {
                // Line feeds before it begin its line, and the empty lines between.
                for (; plain.lineFeeds > 1; --plain.lineFeeds)
                    scrolledOff({}, false);
                scrolledOff(line, plain.lineFeeds == 0);
                plain.lineFeeds = 0;
                any = true;
            }
            if (feed < 0)
                break;
            ++plain.lineFeeds;
            rest = rest.sliced(feed + 1);
        }
    });
    trim();
    if (any)
        Q_EMIT changed();
}

void ShellTranscript::handOffScreen()
{
    // A full-screen program's screen is not history: the primary screen's rows are.
    const std::vector<screenwire::Row> &rows = m_screen[0];
    qsizetype last = qsizetype(rows.size()) - 1;
    while (last >= 0 && blank(rows[size_t(last)]))
        --last;
    for (qsizetype row = 0; row <= last; ++row)
        scrolledOff(rows[size_t(row)].text, rows[size_t(row)].continued);
    for (std::vector<screenwire::Row> &screen : m_screen)
        screen.assign(screen.size(), {});
    m_alternate = false;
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

void ShellTranscript::scrolledOffBlank(std::uint64_t count)
{
    // Past the cap, more blank lines only cut more: those are counted as cut without being written.
    const std::uint64_t written = std::min<std::uint64_t>(count, std::uint64_t(kMaximumBytes) + 1);
    for (std::uint64_t line = 0; line < written; ++line)
        scrolledOff({}, false);
    trim();
    m_cut += qint64(count - written);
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
    const std::vector<screenwire::Row> &shown = m_screen[m_alternate ? 1 : 0];
    const QByteArray screen = screenwire::joinRows(shown);
    // The screen's first row was wrapped from the history's last: one line.
    const bool continuesHistory = !m_alternate && !shown.empty() && shown.front().continued;
    QByteArray out;
    if (m_lastLine >= 0)
        out = QByteArrayView(m_buffer).sliced(std::max(m_lastLine, m_start)).toByteArray();
    if (continuesHistory && !screen.isEmpty()) {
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
