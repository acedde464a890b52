#include "terminal/TerminalScreen.h"

#include "core/Utf8.h"
#include "terminal/ScreenWire.h"
#include "terminal/TerminalWidths.h"

#include <vterm.h>

#include <algorithm>
#include <utility>

namespace
{
constexpr uint32_t kWideRightHalf = uint32_t(-1);

// Writes the UTF-8 of a cell's character `c` (replaced where it is no scalar value) at `to`;
// returns where it ends.
char *encode(char *to, uint32_t c)
{
    return utf8::write(to, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(c));
}

// A row of cells as text: each character with the marks combined with it, erased cells as spaces
// where something follows them, nothing for the right half of a wide character. Written into room
// for the longest a row can be, then copied once: a flood scrolls rows off by the million.
QByteArray rowText(const VTermScreenCell *cells, int columns)
{
    char room[TerminalScreen::kMaximumSize * VTERM_MAX_CHARS_PER_CELL * 4];
    char *to = room;
    int blanks = 0;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell &cell = cells[column];
        if (cell.chars[0] == kWideRightHalf)
            continue;
        if (cell.chars[0] == 0) {
            ++blanks;
            continue;
        }
        for (; blanks > 0; --blanks)
            *to++ = ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            to = encode(to, cell.chars[i]);
    }
    return QByteArray(room, to - room);
}

int clampedSize(int size, int least)
{
    return std::clamp(size, least, TerminalScreen::kMaximumSize);
}

// A run is scrolled at once from this many line feeds on (one scroll moves the whole screen), on a
// screen of at least so many columns (see TerminalParse::batchable).
constexpr int kBatchedLineFeeds = 2;
constexpr int kLeastBatchedColumns = 3;
// Answers kept for the screen's own questions; a program's questions may make more.
constexpr qsizetype kMaximumAnswer = 256;
// The status requests for the scroll region and the left and right margins (libvterm reports those
// in effect). Strings, not control sequences: libvterm puts the cursor within the region after every
// control sequence in origin mode, and after a string nowhere.
constexpr QByteArrayView kAskRegion = "\x1bP$qr\x1b\\";
constexpr QByteArrayView kAskMargins = "\x1bP$qs\x1b\\";
// The autowrap mode (DECAWM), asked as a program asks for a mode.
constexpr QByteArrayView kAskAutowrap = "\x1b[?7$p";
// A request that changes nothing (the secondary device attributes, whose answer goes nowhere):
// libvterm puts the cursor back on the screen after any control sequence it acts on.
constexpr QByteArrayView kCursorOnTheScreen = "\x1b[>c";

// A status report's text (`1$r` and the setting), from libvterm's answer in 7-bit controls
// (ESC P ... ESC \) or in 8-bit ones, after a program asked for them (DCS ... ST).
QByteArrayView statusReport(QByteArrayView answer)
{
    if (answer.startsWith("\x1bP"))
        answer = answer.sliced(2);
    else if (answer.startsWith("\x90"))
        answer = answer.sliced(1);
    else
        return {};
    if (answer.endsWith("\x1b\\"))
        return answer.chopped(2);
    if (answer.endsWith("\x9c"))
        return answer.chopped(1);
    return {};
}

// The first number of a region's or margins' report (`1$r` top ; bottom r), 0 if none.
int firstReported(QByteArrayView answer)
{
    const QByteArrayView report = statusReport(answer);
    const qsizetype end = report.indexOf(';');
    return report.startsWith("1$r") && end > 3 ? report.sliced(3, end - 3).toInt() : 0;
}
} // namespace

struct TerminalScreen::Callbacks
{
    static TerminalScreen &of(void *user) { return *static_cast<TerminalScreen *>(user); }

    static int damage(VTermRect rect, void *user)
    {
        TerminalScreen &screen = of(user);
        // The last damage of a run of text is its last glyph's cells.
        screen.m_lastDamage = {rect.start_row, rect.end_col};
        screen.damaged(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
        return 1;
    }
    static int moverect(VTermRect destination, VTermRect source, void *user)
    {
        TerminalScreen &screen = of(user);
        screen.moved(destination.start_row, source.start_row, source.end_row,
                     source.start_col == 0 && source.end_col == screen.m_columns);
        if (source.start_col != 0 || source.end_col != screen.m_columns)
            screen.damaged(destination.start_row, destination.end_row, destination.start_col, destination.end_col);
        return 1;
    }
    static int movecursor(VTermPos position, VTermPos, int, void *user)
    {
        of(user).cursorMoved({position.row, position.col});
        return 1;
    }
    static int settermprop(VTermProp property, VTermValue *value, void *user)
    {
        if (property == VTERM_PROP_ALTSCREEN)
            of(user).alternateScreen(value->boolean != 0);
        return 1;
    }
    static int resize(int rows, int columns, void *user)
    {
        of(user).resized(rows, columns);
        return 1;
    }
    static int sb_pushline(int columns, const VTermScreenCell *cells, void *user)
    {
        of(user).pushed(columns, cells);
        return 1;
    }

    // Output the terminal would send back goes nowhere (the shell's input is the user's), but for
    // the answers to the screen's own questions.
    static void output(const char *bytes, size_t length, void *user)
    {
        QByteArray &answer = of(user).m_answer;
        if (answer.size() + qsizetype(length) <= kMaximumAnswer)
            answer.append(bytes, qsizetype(length));
    }

    static const VTermScreenCallbacks &table()
    {
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.damage = damage;
            c.moverect = moverect;
            c.movecursor = movecursor;
            c.settermprop = settermprop;
            c.resize = resize;
            c.sb_pushline = sb_pushline;
            return c;
        }();
        return callbacks;
    }
};

TerminalScreen::TerminalScreen(int columns, int rows, ScrolledOff scrolledOff)
    : m_scrolledOff(std::move(scrolledOff)), m_columns(clampedSize(columns, kMinimumColumns)),
      m_rows(clampedSize(rows, kMinimumRows))
{
    create();
}

TerminalScreen::~TerminalScreen()
{
    destroy();
}

void TerminalScreen::create()
{
    for (std::vector<Row> &rows : m_rowsOf)
        rows.assign(size_t(m_rows), Row{});
    m_buffer = kPrimary;
    m_next = {};
    m_afterCharacter = false;
    m_pushed = 0;
    m_terminal = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_terminal, 1);
    vterm_output_set_callback(m_terminal, Callbacks::output, this);
    m_parse = {};
    m_parse.setColumns(m_columns);
    m_regionKnown = false;
    m_screen = vterm_obtain_screen(m_terminal);
    vterm_screen_set_callbacks(m_screen, &Callbacks::table(), this);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_CELL);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

void TerminalScreen::destroy()
{
    if (m_terminal)
        vterm_free(m_terminal);
    m_terminal = nullptr;
    m_screen = nullptr;
}

void TerminalScreen::write(QByteArrayView utf8)
{
    while (!utf8.isEmpty()) {
        qsizetype taken = 0;
        if (m_parse.inGround() && !m_parse.shiftHeld() && m_parse.textInUtf8() && m_columns >= kLeastBatchedColumns)
            taken = writeWrapping(utf8);
        if (taken == 0 && m_parse.inGround() && m_columns >= kLeastBatchedColumns &&
            onBottomRowWithoutPendingWrap()) {
            utf8 = utf8.sliced(handOffBlankLines(utf8));
            int lineFeeds = 0;
            const qsizetype run = TerminalParse::batchable(utf8, m_rows - 1, lineFeeds);
            if (lineFeeds >= kBatchedLineFeeds && rowsOfSingleSize(m_rows - lineFeeds, m_rows) &&
                scrollRegionIsTheScreen()) {
                writeBatch(utf8.first(run), lineFeeds);
                taken = run;
            }
        }
        if (taken == 0) {
            // Up to the next line feed, after which a run may start on the bottom row.
            const qsizetype feed = utf8.indexOf('\n');
            taken = feed < 0 ? utf8.size() : feed + 1;
            writeThrough(utf8.first(taken));
        }
        utf8 = utf8.sliced(taken);
    }
}

qsizetype TerminalScreen::narrowRun(QByteArrayView utf8, qsizetype most, qsizetype &count)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = begin + utf8.size();
    const unsigned char *p = begin;
    const unsigned char *last = begin; // where the last code point taken starts
    // 1: one column wide and joining nothing; 0: a mark that joins; -1: anything else.
    const auto kind = [end](const unsigned char *at, int &length) {
        length = 1;
        if (*at < 0x80)
            return *at < 0x20 || *at == 0x7F ? -1 : 1;
        length = utf8::sequenceLength(*at);
        if (end - at < length)
            return -1;
        char32_t character = *at & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            character = (character << 6) | (at[i] & 0x3F);
        if (TerminalWidths::isCombining(character))
            return 0;
        return TerminalWidths::width(character) == 1 ? 1 : -1;
    };
    int length = 0;
    for (count = 0; p < end && count < most && kind(p, length) == 1; ++count) {
        last = p;
        p += length;
    }
    // Marks after the run join its last glyph, and libvterm adds their widths only where they come in
    // the same write: that glyph stays with them.
    if (count > 0 && p < end && kind(p, length) == 0) {
        --count;
        p = last;
    }
    return p - begin;
}

qsizetype TerminalScreen::writeWrapping(QByteArrayView utf8)
{
    // Text that wraps onto more than two rows, each glyph one column wide, from the bottom row: the
    // screen is scrolled once by the rows it wraps onto and the text written from that many rows
    // higher up, as a run of line feeds is (libvterm moves the whole screen for each row it scrolls).
    const qsizetype rowCells = qsizetype(m_rows) * m_columns;
    qsizetype count = 0;
    narrowRun(utf8, rowCells + 2, count);
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
    if (count < 2 * m_columns + 2 || cursor.row != m_rows - 1 || m_buffer != kPrimary ||
        !rowsOfSingleSize(0, m_rows) || !scrollRegionIsTheScreen() || !autowrapOn())
        return 0;
    // Where the next glyph goes is libvterm's to know (it may be waiting to wrap): one glyph is
    // written the ordinary way, two where the first is left waiting, and where it ended tells.
    qsizetype taken = 0;
    int column = -1;
    for (int glyph = 0; glyph < 2 && column < 0; ++glyph) {
        qsizetype one = 0;
        const qsizetype length = narrowRun(utf8.sliced(taken), 1, one);
        writeThrough(utf8.sliced(taken, length));
        taken += length;
        --count;
        vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
        if (cursor.row == m_rows - 1 && m_lastDamage.row == m_rows - 1 && m_lastDamage.column < m_columns)
            column = m_lastDamage.column;
    }
    if (column < 0)
        return taken;
    qsizetype written = 0;
    const qsizetype glyphs = std::min(count, rowCells - column);
    const qsizetype bytes = narrowRun(utf8.sliced(taken), glyphs, written);
    const int rows = int((column + written - 1) / m_columns);
    if (rows < 1)
        return taken;
    const QByteArray scroll = "\x1b[" + QByteArray::number(rows) + "S\x1b[" + QByteArray::number(m_rows - rows) + ';' +
                              QByteArray::number(column + 1) + 'H';
    vterm_input_write(m_terminal, scroll.constData(), size_t(scroll.size()));
    writeThrough(utf8.sliced(taken, bytes));
    return taken + bytes;
}

bool TerminalScreen::autowrapOn()
{
    // Asked each time (the answer is a report libvterm makes at once, and no sequence of a program
    // need be followed to keep it): ESC [ ? 7 ; 1 $ y where text wraps.
    const QByteArray answer = ask(kAskAutowrap);
    return answer.endsWith("?7;1$y");
}

qsizetype TerminalScreen::handOffBlankLines(QByteArrayView utf8)
{
    // Line ends alone, and how many line feeds among them.
    qsizetype end = 0;
    int lineFeeds = 0;
    qsizetype lastFeed = -1;
    for (; end < utf8.size() && (utf8[end] == '\r' || utf8[end] == '\n'); ++end) {
        if (utf8[end] == '\n') {
            ++lineFeeds;
            lastFeed = end;
        }
    }
    if (lineFeeds <= m_rows || !primaryBlank() || !rowsOfSingleSize(0, m_rows) || !scrollRegionIsTheScreen())
        return 0;
    // On a blank screen each of these line feeds hands a blank row off the top and leaves the screen
    // as it was: all but the last are handed off here, and libvterm takes what is left from the line
    // feed before the last on, so that where the cursor ends up is its own.
    qsizetype from = 0;
    for (int feed = 0; feed < lineFeeds - 1; ++feed) {
        from = utf8.indexOf('\n', from) + 1;
        m_scrolledOff({}, false);
    }
    Q_ASSERT(from <= lastFeed);
    return from;
}

bool TerminalScreen::primaryBlank() const
{
    if (m_buffer != kPrimary)
        return false;
    refresh();
    for (const Row &row : m_rowsOf[kPrimary])
        if (row.continued || !row.text.isEmpty())
            return false;
    return true;
}

void TerminalScreen::writeThrough(QByteArrayView bytes)
{
    // libvterm decodes a write's text into an array on its stack, four bytes for each byte written:
    // output goes to it in pieces of at most kMaximumWrite, cut before an ASCII byte where one is
    // near (a mark after a character is then taken with it, as it would have been).
    while (bytes.size() > kMaximumWrite) {
        qsizetype cut = kMaximumWrite;
        while (cut > kMaximumWrite / 2 && static_cast<unsigned char>(bytes[cut]) >= 0x80)
            --cut;
        while (cut > 1 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        input(bytes.first(cut));
        bytes = bytes.sliced(cut);
    }
    input(bytes);
}

void TerminalScreen::input(QByteArrayView bytes)
{
    for (;;) {
        const TerminalParse::Piece piece = m_parse.guard(bytes, m_mended);
        if (!piece.write.isEmpty())
            vterm_input_write(m_terminal, piece.write.data(), size_t(piece.write.size()));
        if (m_parse.takeRegionMayHaveChanged())
            m_regionKnown = false;
        bytes = bytes.sliced(piece.taken);
        VTermPos cursor;
        switch (piece.stop) {
        case TerminalParse::Stop::none:
            return;
        case TerminalParse::Stop::afterGlyph:
            m_parse.glyphEnded(m_lastDamage.row, m_lastDamage.column);
            break;
        case TerminalParse::Stop::beforeMarks:
            vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
            m_parse.cursorAt(cursor.row, cursor.col);
            break;
        case TerminalParse::Stop::afterRestore:
            // A cursor saved on a larger screen is restored past the smaller one's rows or columns,
            // where the next character is drawn past libvterm's buffers.
            vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
            if (cursor.row < 0 || cursor.row >= m_rows || cursor.col < 0 || cursor.col >= m_columns)
                vterm_input_write(m_terminal, kCursorOnTheScreen.data(), size_t(kCursorOnTheScreen.size()));
            break;
        }
    }
}

void TerminalScreen::writeBatch(QByteArrayView run, int lineFeeds)
{
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
    const QByteArray scroll = "\x1b[" + QByteArray::number(lineFeeds) + "S\x1b[" +
                              QByteArray::number(m_rows - lineFeeds) + ';' + QByteArray::number(cursor.col + 1) + 'H';
    vterm_input_write(m_terminal, scroll.constData(), size_t(scroll.size()));
    writeThrough(run);
}

bool TerminalScreen::onBottomRowWithoutPendingWrap() const
{
    // libvterm keeps a cursor that waits to wrap waiting through a line feed on the bottom row, where a
    // line feed higher up cancels the wrap. It waits where it was left: on the last glyph drawn,
    // which it did not pass, or on the last column after a repeat.
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
    return cursor.row == m_rows - 1 && cursor.col < m_columns - 1 &&
           !m_parse.cursorOnTheLastGlyph(cursor.row, cursor.col);
}

QByteArray TerminalScreen::ask(QByteArrayView question)
{
    m_answer.clear();
    vterm_input_write(m_terminal, question.data(), size_t(question.size()));
    return std::exchange(m_answer, {});
}

bool TerminalScreen::scrollRegionIsTheScreen()
{
    if (!m_regionKnown) {
        m_regionIsTheScreen = statusReport(ask(kAskRegion)) == "1$r1;" + QByteArray::number(m_rows) + 'r' &&
                              statusReport(ask(kAskMargins)) == "1$r1;" + QByteArray::number(m_columns) + 's';
        m_regionKnown = true;
    }
    return m_regionIsTheScreen;
}

bool TerminalScreen::rowsOfSingleSize(int from, int to) const
{
    const VTermState *state = vterm_obtain_state(m_terminal);
    for (int row = from; row < to; ++row) {
        const VTermLineInfo *info = vterm_state_get_lineinfo(state, row);
        if (info->doublewidth || info->doubleheight)
            return false;
    }
    return true;
}

void TerminalScreen::keepRegionWithin(int columns, int rows)
{
    const bool regionOutside = firstReported(ask(kAskRegion)) > rows;
    const bool marginsOutside = firstReported(ask(kAskMargins)) > columns;
    if (regionOutside || marginsOutside) {
        // Setting either homes the cursor: it is put back where it was.
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
        const QByteArray mend = QByteArray(regionOutside ? "\x1b[r" : "") + (marginsOutside ? "\x1b[s" : "") + "\x1b[" +
                                QByteArray::number(cursor.row + 1) + ';' + QByteArray::number(cursor.col + 1) + 'H';
        vterm_input_write(m_terminal, mend.constData(), size_t(mend.size()));
        m_regionKnown = false;
    }
}

void TerminalScreen::resize(int columns, int rows)
{
    columns = clampedSize(columns, kMinimumColumns);
    rows = clampedSize(rows, kMinimumRows);
    if (columns == m_columns && rows == m_rows)
        return;
    if (rows >= m_rows && columns >= m_columns) {
        vterm_set_size(m_terminal, rows, columns);
        return;
    }
    // What a smaller screen needs is mended by the screen's own sequences, between two of the
    // program's: one under way is cancelled, and written again after them.
    const bool cancelled = !m_parse.inGround();
    const QByteArray unfinished = m_parse.cancelUnfinished();
    if (cancelled)
        vterm_input_write(m_terminal, "\x18", 1);
    // libvterm keeps a region's top (and its left margin) through a resize that leaves them off the
    // screen, and its next scroll there moves a negative number of rows: such a region is reset first,
    // as a terminal resets its margins.
    keepRegionWithin(columns, rows);
    vterm_set_size(m_terminal, rows, columns);
    // libvterm moves the cursor up by the rows that leave the top for the text below it, past the
    // first row where the cursor was above that text; any sequence it acts on puts it back.
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(m_terminal), &cursor);
    if (cursor.row < 0)
        vterm_input_write(m_terminal, kCursorOnTheScreen.data(), size_t(kCursorOnTheScreen.size()));
    writeThrough(unfinished);
}

void TerminalScreen::finish()
{
    // A full-screen program's screen is not history: the primary screen comes back first.
    if (m_buffer == kAlternate)
        write("\x1b[?1049l");
    refresh();
    const std::vector<Row> &rows = m_rowsOf[kPrimary];
    int last = m_rows - 1;
    while (last >= 0 && rows[size_t(last)].text.trimmed().isEmpty() && !rows[size_t(last)].continued)
        --last;
    for (int row = 0; row <= last; ++row)
        m_scrolledOff(rows[size_t(row)].text, rows[size_t(row)].continued);
    reset();
}

void TerminalScreen::reset()
{
    destroy();
    create();
}

bool TerminalScreen::cellBlank(int row, int column) const
{
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell))
        return true;
    return cell.chars[0] == 0;
}

bool TerminalScreen::lastCellBlank(int row) const
{
    return cellBlank(row, m_columns - 1);
}

void TerminalScreen::damaged(int startRow, int endRow, int startColumn, int endColumn)
{
    m_pushed = 0;
    startRow = std::max(startRow, 0);
    endRow = std::min(endRow, m_rows);
    std::vector<Row> &rows = shown();
    for (int row = startRow; row < endRow; ++row)
        rows[size_t(row)].dirty = true;
    const int width = endColumn - startColumn;
    if (endRow == startRow + 1 && (width == 1 || width == 2) && (width < m_columns || !cellBlank(startRow, 0))) {
        // Most likely a character drawn (an erase of one or two cells is taken the same way, which
        // only moves where the next character is expected; but not a whole row erased as the screen
        // scrolls, on a screen that narrow). One drawn at the start of the row below
        // the one whose end the last reached was wrapped there.
        if (startColumn == 0 && startRow == m_next.row + 1 && m_next.column + width > m_columns &&
            !cellBlank(startRow, 0))
            rows[size_t(startRow)].continued = true;
        m_next = {startRow, endColumn};
        m_afterCharacter = true;
    }
    // Where the end of a row is blank now (erased), the row below no longer goes on from it.
    if (endColumn == m_columns) {
        for (int row = startRow; row < endRow && row + 1 < m_rows; ++row)
            if (rows[size_t(row) + 1].continued && lastCellBlank(row))
                rows[size_t(row) + 1].continued = false;
    }
}

void TerminalScreen::moved(int destinationStart, int sourceStart, int sourceEnd, bool wholeRows)
{
    m_pushed = 0;
    if (!wholeRows)
        return;
    std::vector<Row> &rows = shown();
    const int shift = destinationStart - sourceStart;
    sourceStart = std::clamp(sourceStart, 0, m_rows);
    sourceEnd = std::clamp(sourceEnd, 0, m_rows);
    // Rows go with their text and their mark; the rows they leave are erased (libvterm says so next).
    const auto place = [&](int row) {
        const int to = row + shift;
        if (to >= 0 && to < m_rows)
            rows[size_t(to)] = std::move(rows[size_t(row)]);
    };
    if (shift < 0) {
        for (int row = sourceStart; row < sourceEnd; ++row)
            place(row);
    } else if (shift > 0) {
        for (int row = sourceEnd - 1; row >= sourceStart; --row)
            place(row);
    }
    // The rows the move leaves behind: as many as it moves by, at the end it moves away from.
    const int leftStart = std::max(shift < 0 ? sourceEnd + shift : sourceStart, 0);
    const int leftEnd = std::min(shift < 0 ? sourceEnd : sourceStart + shift, m_rows);
    for (int row = leftStart; row < leftEnd; ++row)
        rows[size_t(row)] = Row{};
    if (m_next.row >= sourceStart && m_next.row < sourceEnd)
        m_next.row += shift;
}

void TerminalScreen::cursorMoved(Position position)
{
    m_pushed = 0;
    // After a character reached the end of its row, libvterm reports the cursor on the last column,
    // where it waits to wrap: the next character still goes to the next row.
    const bool waitingToWrap = m_afterCharacter && m_next.column >= m_columns && position.row == m_next.row &&
                               position.column == m_columns - 1;
    if (!waitingToWrap)
        m_next = position;
    m_afterCharacter = false;
}

void TerminalScreen::alternateScreen(bool on)
{
    m_pushed = 0;
    m_buffer = on ? kAlternate : kPrimary;
    for (Row &row : shown())
        row.dirty = true;
}

void TerminalScreen::resized(int rows, int columns)
{
    m_pushed = 0;
    m_regionKnown = false;
    m_rows = rows;
    m_columns = columns;
    m_parse.setColumns(columns);
    for (std::vector<Row> &buffer : m_rowsOf) {
        buffer.resize(size_t(rows));
        for (Row &row : buffer)
            row.dirty = true;
    }
    m_next.row = std::min(m_next.row, rows - 1);
    m_next.column = std::min(m_next.column, columns);
}

void TerminalScreen::pushed(int columns, const void *cells)
{
    // libvterm hands off the rows of one scroll from the top down, before it moves the rest up.
    const int row = m_pushed++;
    const std::vector<Row> &rows = m_rowsOf[kPrimary];
    const bool continues = row < int(rows.size()) && rows[size_t(row)].continued;
    m_scrolledOff(rowText(static_cast<const VTermScreenCell *>(cells), columns), continues);
}

void TerminalScreen::refresh() const
{
    // libvterm reads a row's characters out as rowText() makes its text (erased cells as spaces
    // only before a character, no right halves), without a cell's colours made for each.
    std::vector<Row> &rows = m_rowsOf[m_buffer];
    uint32_t chars[kMaximumSize * VTERM_MAX_CHARS_PER_CELL];
    char room[kMaximumSize * VTERM_MAX_CHARS_PER_CELL * 4];
    for (int row = 0; row < m_rows; ++row) {
        Row &r = rows[size_t(row)];
        if (!r.dirty)
            continue;
        const size_t count =
            std::min(vterm_screen_get_chars(m_screen, chars, std::size(chars), VTermRect{row, row + 1, 0, m_columns}),
                     std::size(chars));
        char *to = room;
        for (size_t i = 0; i < count; ++i)
            to = encode(to, chars[i]);
        r.text = QByteArray(room, to - room);
        r.dirty = false;
    }
}

bool TerminalScreen::continuesHistory() const
{
    return m_buffer == kPrimary && m_rows > 0 && m_rowsOf[kPrimary][0].continued;
}

const std::vector<TerminalScreen::Row> &TerminalScreen::shownRows() const
{
    refresh();
    return shown();
}

QByteArray TerminalScreen::text() const
{
    return screenwire::joinRows(shownRows());
}
