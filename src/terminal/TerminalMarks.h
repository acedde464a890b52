#pragma once

// What libvterm 0.1.4 joins into one glyph, followed code point by code point as it decodes a run of
// text (one call of its text decoder: the text between two controls, see TerminalParse), and what of
// it is left out before it sees it.
//
// Within a run, a glyph is a code point that is not combining (TerminalWidths) and the combining ones
// after it, and its width is the sum of all their widths: a mark two columns wide widens the glyph
// (U+302F fifty times after a letter makes a glyph 101 columns wide), and a glyph wider than the row
// is drawn past the row's end. A run that starts with combining code points, where the cursor has not
// left the place after the last glyph drawn, adds them to that glyph, which keeps its width, and
// libvterm goes through everything the glyph gathered again each time; elsewhere they make a glyph of
// their own. A cell keeps a glyph's first kKeptPerCell code points.
//
// So what is left out changes nothing on the screen: a zero-width mark past the cell's few in the
// glyph it joins; and of the marks a later run adds to a glyph whose cell is full, all but one (the
// glyph is drawn again where libvterm last drew it, which may show where its cell changed since, or
// scrolled: one mark does that), and that one too once the glyph gathered kMostGathered code points,
// where libvterm's time would grow with the square of the marks sent. A wide mark is kept for its
// width, but for those that would make the glyph wider than the row.
class TerminalMarks
{
public:
    static constexpr int kKeptPerCell = 6;
    static constexpr int kMostGathered = 64;

    // The columns of the screen: no glyph is made wider.
    void setColumns(int columns) { m_columns = columns; }
    // A glyph starts with `character`. narrow(): a character of one column (ASCII, a character set's).
    void startGlyph(char32_t character)
    {
        m_codePoints = 1;
        m_first = character;
        m_addedWidth = 0;
    }
    void startNarrowGlyph() { startGlyph(U'x'); }
    // A combining `mark` after the glyph's first code point in the same run; true when it is left out.
    bool leaveOutMark(char32_t mark);
    // How many of `marks` combining code points, at the start of a run that libvterm adds to its last
    // glyph, are kept (the first ones; the others are left out): at least one but past kMostGathered.
    int keptOfAdded(int marks);

    // The last glyph's width as libvterm keeps it (0 on a new screen): what it repeats, and where a
    // later run's marks join it.
    int width() const;

private:
    int m_columns = 2;
    // Code points libvterm holds for the last glyph (past the cell's few, as many as it was given),
    // its first (0: none yet), and the columns its wide marks add.
    int m_codePoints = 0;
    char32_t m_first = 0;
    int m_addedWidth = 0;
};
