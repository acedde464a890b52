#include "terminal/TerminalMarks.h"

#include "terminal/TerminalWidths.h"

#include <algorithm>

int TerminalMarks::width() const
{
    return m_first == 0 ? 0 : TerminalWidths::width(m_first) + m_addedWidth;
}

bool TerminalMarks::leaveOutMark(char32_t mark)
{
    const int width = TerminalWidths::width(mark);
    if (width == 0) {
        // The cell would not keep it, and it adds no width.
        if (m_codePoints >= kKeptPerCell)
            return true;
    } else if (this->width() + width > m_columns) {
        // It would make the glyph wider than the row, which libvterm draws past the row's end.
        return true;
    }
    ++m_codePoints;
    m_addedWidth += width;
    return false;
}

int TerminalMarks::keptOfAdded(int marks)
{
    // The glyph keeps its width; the cell shows only its first few code points, but it is drawn again.
    const int room = m_codePoints < kMostGathered ? std::max(kKeptPerCell - m_codePoints, 1) : 0;
    const int kept = std::min(room, marks);
    m_codePoints += kept;
    return kept;
}
