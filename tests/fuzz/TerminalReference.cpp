/*
 * Feeds UTF-8 bytes to a libvterm terminal and reads its contents back as plain text rows. write()
 * holds back a character whose bytes are not all there yet, until a later write completes it. Rows
 * that scroll off the top reach pushRow through the screen callback and pile up in m_scrolledOff.
 * rows() joins those rows with the screen's current rows and drops the blank rows at the end.
 */
#include "TerminalReference.h"

#include <vector>

TerminalReference::TerminalReference(int columns, int rows) : m_columns(columns), m_rows(rows)
{
    m_terminal = vterm_new(rows, columns);
    vterm_set_utf8(m_terminal, 1);
    m_screen = vterm_obtain_screen(m_terminal);
    m_callbacks.sb_pushline = pushRow;
    // libvterm keeps the addresses of m_callbacks and m_scrolledOff, so pushRow gets m_scrolledOff
    // as its void pointer for as long as the terminal lives.
    vterm_screen_set_callbacks(m_screen, &m_callbacks, &m_scrolledOff);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

TerminalReference::~TerminalReference()
{
    vterm_free(m_terminal);
}

void TerminalReference::write(QByteArrayView bytes)
{
    m_cut += bytes;
    qsizetype whole = m_cut.size();
    // Scans back at most four bytes, skipping continuation bytes (10xxxxxx), to the last lead
    // byte. If that byte's length reaches past the end, its bytes are held back: "a\xC3" gives
    // start 1 and length 2, so only "a" is written.
    for (qsizetype start = m_cut.size() - 1; start >= 0 && start >= m_cut.size() - 4; --start) {
        const auto byte = static_cast<unsigned char>(m_cut[start]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (start + length > m_cut.size())
            whole = start;
        break;
    }
    vterm_input_write(m_terminal, m_cut.constData(), size_t(whole));
    // Only the held-back bytes of a cut character stay in m_cut for the next write.
    m_cut.remove(0, whole);
}

QString TerminalReference::rowText(int columns, const VTermScreenCell *cells)
{
    QString text;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell &cell = cells[column];
        if (cell.chars[0] == uint32_t(-1))
            continue; // the right half of a wide character
        // An erased cell has no code points, so it gives one space and the loop below adds
        // nothing.
        if (cell.chars[0] == 0)
            text += QLatin1Char(' ');
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    }
    // Erased cells at the end are chopped with the other spaces, so an empty row yields an empty
    // string.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

int TerminalReference::pushRow(int columns, const VTermScreenCell *cells, void *rows)
{
    static_cast<QStringList *>(rows)->append(rowText(columns, cells));
    return 1;
}

QStringList TerminalReference::screenRows() const
{
    QStringList rows;
    // One buffer is reused for every row, and each of its columns is overwritten before rowText
    // reads it.
    std::vector<VTermScreenCell> cells(static_cast<size_t>(m_columns));
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column)
            vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cells[size_t(column)]);
        rows += rowText(m_columns, cells.data());
    }
    return rows;
}

QStringList TerminalReference::rows() const
{
    QStringList rows = m_scrolledOff + screenRows();
    // Trailing empty rows are dropped wherever they come from, so a blank screen with nothing
    // scrolled off gives an empty list.
    while (!rows.isEmpty() && rows.constLast().isEmpty())
        rows.removeLast();
    return rows;
}
