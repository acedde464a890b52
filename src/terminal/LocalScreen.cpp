/*
 * Draws a shell's screen in this process: start() makes a session of the default size, and send()
 * passes each whole frame to it, then reports one update.
 */
#include "terminal/LocalScreen.h"

#include "terminal/ScreenGeometry.h"

void LocalScreen::start(Events events)
{
    m_events = std::move(events);
    m_session.emplace(screengeometry::kColumns, screengeometry::kRows);
}

void LocalScreen::send(QByteArrayView frames)
{
    m_reader.append(frames);
    // A frame cut off at the end stays in the reader until a later send() completes it; m_taken
    // counts all bytes taken since start().
    while (const std::optional<screenwire::FrameReader::Frame> frame = m_reader.next()) {
        m_session->take(frame->kind, frame->payload);
        m_taken += std::uint64_t(frame->size);
    }
    m_events.updated(m_session->update(m_taken));
}

std::function<std::unique_ptr<ScreenDrawing>()> LocalScreen::factory()
{
    return [] { return std::make_unique<LocalScreen>(); };
}
