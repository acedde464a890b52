/*
 * Keeps one shell's screen for the screen program. Wire requests are dispatched to the input and
 * the screen, and rows leaving the top are gathered, with runs of blank rows folded into one entry
 * with a count. update() then hands over those rows together with only the shown rows that differ
 * from what was last sent for that screen.
 */
#include "terminal/TerminalSession.h"

#include <QtEndian>

TerminalSession::TerminalSession(int columns, int rows)
    : m_screen(columns, rows,
               [this](QByteArrayView text, bool continuesPrevious) {
                   // Blank rows in a row are counted in one.
                   if (text.isEmpty() && !continuesPrevious && !m_scrolledOff.empty() &&
                       m_scrolledOff.back().text.isEmpty() && !m_scrolledOff.back().continued &&
                       m_scrolledOff.back().repeat < UINT32_MAX) {
                       // The count stops at UINT32_MAX; the next blank row then starts a new
                       // entry.
                       ++m_scrolledOff.back().repeat;
                       return;
                   }
                   m_scrolledOff.push_back({text.toByteArray(), continuesPrevious, 1});
                   m_scrolledOffBytes += text.size() + 5;
               }),
      m_input(m_screen)
{
}

bool TerminalSession::take(char kind, QByteArrayView payload)
{
    switch (kind) {
    case screenwire::kOutput:
        if (payload.isEmpty())
            return false;
        // The first byte is the channel and the rest is output, so an empty payload has no
        // channel. For example, "\x01ls" gives channel 1 and bytes "ls".
        append(payload.sliced(1), quint8(payload[0]));
        return true;
    case screenwire::kResize:
        if (payload.size() != 4)
            return false;
        // Columns, then rows, as little-endian 16-bit values: bytes 50 00 18 00 give 80 columns
        // and 24 rows.
        resize(qFromLittleEndian<quint16>(payload.data()), qFromLittleEndian<quint16>(payload.data() + 2));
        return true;
    case screenwire::kFinish:
        finish();
        // The shell's screen is finished even when the payload is not empty, but then the request
        // is reported as none.
        return payload.isEmpty();
    default:
        return false;
    }
}

void TerminalSession::append(QByteArrayView bytes, quint8 channel)
{
    m_input.append(bytes, channel);
}

void TerminalSession::resize(int columns, int rows)
{
    m_screen.resize(columns, rows);
}

void TerminalSession::finish()
{
    m_input.reset();
    m_screen.finish();
}

screenwire::Update TerminalSession::update(std::uint64_t taken)
{
    screenwire::Update update;
    update.taken = taken;
    // This leaves the list empty, so each handed-off row goes out in only one update.
    update.scrolledOff = std::exchange(m_scrolledOff, {});
    m_scrolledOffBytes = 0;
    update.alternate = m_screen.onAlternateScreen();
    const std::vector<TerminalScreen::Row> &rows = m_screen.shownRows();
    update.rows = int(rows.size());
    // Both screens have the shell's size; the hub sizes its copies of both alike.
    for (std::vector<screenwire::Row> &screen : m_sent)
        screen.resize(rows.size());
    std::vector<screenwire::Row> &sent = m_sent[update.alternate ? 1 : 0];
    for (size_t row = 0; row < rows.size(); ++row) {
        screenwire::Row &was = sent[row];
        // A row is sent only when its text or wrap mark changed; storing it in `was` makes the
        // next update compare against what was sent.
        if (was.text == rows[row].text && was.continued == rows[row].continued)
            continue;
        was = {rows[row].text, rows[row].continued};
        update.changed.push_back({update.alternate, int(row), was});
    }
    return update;
}
