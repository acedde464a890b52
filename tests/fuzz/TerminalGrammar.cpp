/*
 * Makes terminal-output cases from a seed and an index, runs them through a shell transcript or
 * beside libvterm alone, and writes them out and reads them back as text. Maker and SafeMaker draw
 * every choice from a Chooser seeded by the seed and index, and build one byte stream from a
 * chosen number of grammar elements. Maker cuts that stream into messages with resizes between
 * them; SafeMaker gives one resize and then one message. run feeds the steps to a ShellTranscript,
 * waiting for drawing when the Drawing has a patience, then checks the result; compareWithLibvterm
 * replays a makeSafe case at three message sizes and compares rows; save and load share a text
 * form that describe does not.
 */
#include "TerminalGrammar.h"

#include "TerminalReference.h"
#include "terminal/LocalScreen.h"
#include "terminal/TerminalSession.h"
#include "workspace/ScreenProcess.h"
#include "workspace/ShellTranscript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <algorithm>
#include <random>

namespace terminalgrammar
{
namespace
{
// The choices a grammar makes, from a case's seed and index alone.
class Chooser
{
protected:
    // The engine's only input is the state given, so one state always gives the same choices in
    // the same order; this is what lets `--replay` make a case again.
    explicit Chooser(std::uint64_t state) : m_random(state) {}

    // Yields a number from 0 to n - 1. When n is 0 it returns 0 without drawing from the engine,
    // so the choices that follow are not shifted.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : m_random() % n; }
    // True one time in oneIn; chance(1) is always true.
    bool chance(int oneIn) { return below(std::uint64_t(oneIn)) == 0; }
    // Chooses one element of a fixed array, with N known at compile time. Character tables held in
    // string literals use below(sizeof - 1) instead, so the terminating null is never chosen.
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    std::mt19937_64 m_random;
};

// The general grammar. It inherits Chooser privately, so every choice it makes comes through
// below, chance and pick.
class Maker : Chooser
{
public:
    // Each of the seed and the index is multiplied by its own constant and the two are combined
    // with xor; index + 1 keeps index 0 from wiping out its term.
    Maker(std::uint64_t seed, std::uint64_t index, const Limits &limits)
        : Chooser(seed * 0x9E3779B97F4A7C15ULL ^ (index + 1) * 0xD1B54A32D192ED03ULL), m_limits(limits)
    {}

    Case make()
    {
        Case c;
        // About one case in three starts with a resize, before any output.
        if (chance(3))
            c.steps.push_back(resize());
        QByteArray output;
        // Draws between 1 and mostSequences elements, all appended to one stream before it is cut
        // into messages.
        const int sequences = int(below(m_limits.mostSequences)) + 1;
        for (int i = 0; i < sequences; ++i)
            element(output);
        c.sequences = sequences;
        // Messages of a byte to 64 KiB, mostly short, on either channel; a resize between some.
        for (qsizetype at = 0; at < output.size();) {
            // Caps each message at the bytes left, so the last message may be shorter than its
            // draw; an empty stream gives no message steps.
            const qsizetype size = std::min<qsizetype>(messageSize(), output.size() - at);
            // One message in eight goes on channel 2, the rest on channel 1.
            c.steps.push_back(Step{output.mid(at, size), quint8(chance(8) ? 2 : 1)});
            at += size;
            // A resize may follow any message, the last one included, one time in twelve.
            if (chance(12))
                c.steps.push_back(resize());
        }
        // Counts only output bytes; resize steps add nothing.
        c.bytes = output.size();
        return c;
    }

private:

    // Columns run from 1 to 12 one time in four, otherwise 1 to 200; rows run from 1 to 6 or 1 to
    // 60. Neither is ever 0, which matters because run and save treat columns > 0 as marking a
    // resize step.
    Step resize()
    {
        Step step;
        step.columns = chance(4) ? int(below(12)) + 1 : int(below(200)) + 1;
        step.rows = chance(4) ? int(below(6)) + 1 : int(below(60)) + 1;
        // The largest size in one direction: at 1,000 by 1,000 every line libvterm scrolls moves
        // 36 MB, its own cost (the hub asks for 100 by 30).
        if (m_limits.large && chance(40)) {
            // Only one direction is set to 1,000, each with even chance.
            if (chance(2))
                step.columns = 1000;
            else
                step.rows = 1000;
            // The other direction is cut to at most 8. Trace: columns becomes 1000 and rows was
            // 45; this line leaves columns as it is, the next makes rows 8, so the size is 1000 by
            // 8.
            step.columns = step.rows == 1000 ? std::min(step.columns, 8) : step.columns;
            step.rows = step.columns == 1000 ? std::min(step.rows, 8) : step.rows;
        }
        return step;
    }

    // Four bands with equal chance: 1–8, 1–333, 1–4096 and 1–65536 bytes, so half of all messages
    // are at most 333 bytes.
    qsizetype messageSize()
    {
        switch (below(4)) {
        case 0:
            return qsizetype(below(8)) + 1;
        case 1:
            return qsizetype(below(333)) + 1;
        case 2:
            return qsizetype(below(4096)) + 1;
        default:
            return qsizetype(below(65536)) + 1;
        }
    }

    QByteArray number()
    {
        // Half the draws give 0–59 and one in eight gives 0–1099. One in eight gives two numbers
        // joined, up to 23 digits; one in eight gives 1 to 12 zeros and then a digit; one in eight
        // gives nothing at all.
        switch (below(8)) {
        case 0:
            return {}; // left out
        case 1:
            return QByteArray::number(below(100000000000ULL)) + QByteArray::number(below(1000000000000ULL));
        case 2:
            return QByteArray(int(below(12)) + 1, '0') + QByteArray::number(below(10));
        case 3:
            return QByteArray::number(below(1100));
        default:
            return QByteArray::number(below(60));
        }
    }

    // ESC [ or an 8-bit CSI (in UTF-8 or raw).
    QByteArray csiStart()
    {
        // Each of the two 8-bit forms is drawn one time in twelve; ESC [ is drawn ten times in
        // twelve.
        switch (below(12)) {
        case 0:
            return "\xC2\x9B";
        case 1:
            return "\x9B";
        default:
            return "\x1b[";
        }
    }

    // Each separator is ':' one time in four, otherwise ';'. A count of 0 gives nothing unless the
    // trailing ';' is drawn, one time in ten.
    QByteArray parameters(int count)
    {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += chance(4) ? ':' : ';';
            out += number();
        }
        if (chance(10))
            out += ';';
        return out;
    }

    void csi(QByteArray &out)
    {
        // The repeated 'm' weights that final four times over any other entry in the table.
        static const char finals[] = "mmmmHJKrshlbbSTLM@PXABCDEFGdnctpqugIZ`aefijkx{|}~";
        out += csiStart();
        // One time in four, a prefix of 1 to 3 copies of a single byte taken from "<=>?".
        if (chance(4))
            out += QByteArray(int(below(3)) + 1, "<=>?"[below(4)]);
        // One time in four there are 0 to 40 parameters, otherwise 0 to 4.
        const int count = chance(4) ? int(below(41)) : int(below(5));
        out += parameters(count);
        // One time in eight, 1 to 3 copies of one byte in 0x20–0x2F follow the parameters.
        if (chance(8))
            out += QByteArray(int(below(3)) + 1, char(0x20 + below(16)));
        if (chance(30))
            out += char(below(0x20)); // a control inside the sequence
        if (chance(40))
            return; // no final: whatever follows ends or joins it
        // One time in twenty the final is any byte in 0x40–0x7E, otherwise an entry from the
        // table.
        out += chance(20) ? char(0x40 + below(0x3F)) : finals[below(sizeof(finals) - 1)];
    }

    void privateMode(QByteArray &out)
    {
        static const char *const modes[] = {"1",    "3",    "4",       "5",    "6",        "7",    "12",
                                            "25",   "47",   "69",      "1000", "1006",     "1047", "1048",
                                            "1049", "2004", "1049;25", "7;69", "6;69;1049"};
        // The mode, or list of modes, is taken from the fixed table and is set ('h') or reset
        // ('l') with even chance.
        out += "\x1b[?" + QByteArray(pick(modes)) + (chance(2) ? 'h' : 'l');
    }

    void region(QByteArray &out)
    {
        // The numbers come from number(), so they may be empty or very long. The final is 's' one
        // time in three, otherwise 'r'; half the time a cursor position follows.
        out += "\x1b[" + number() + ';' + number() + (chance(3) ? 's' : 'r');
        if (chance(2))
            out += "\x1b[" + number() + ';' + number() + 'H';
    }

    QByteArray stringPayload()
    {
        // One time in three the size is 0, otherwise 0–79. One time in twenty it is redrawn as
        // 0–69,999, and under large limits one time in 400 as up to 3 MiB.
        qsizetype size = qsizetype(below(3) == 0 ? 0 : below(80));
        if (chance(20))
            size = qsizetype(below(70000));
        if (m_limits.large && chance(400))
            size = qsizetype(below(3 * 1024 * 1024));
        // Only the first 64 bytes are drawn from 0x20–0x7E and the rest stay 'p', so even a large
        // payload takes few draws.
        QByteArray payload(size, 'p');
        for (qsizetype i = 0; i < size && i < 64; ++i)
            payload[i] = char(0x20 + below(0x5F));
        // One time in six, and only when the payload is not empty, a single byte anywhere in it is
        // replaced by a byte below 0x20.
        if (chance(6) && size > 0)
            payload[qsizetype(below(std::uint64_t(size)))] = char(below(0x20)); // a control inside
        return payload;
    }

    void string(QByteArray &out)
    {
        static const char *const starts[] = {"\x1b]",    "\x1b]0;",  "\x1b]2;", "\x1b]8;;", "\x1bP",
                                             "\x1bP$q",  "\x1bP+q",  "\x1b_",   "\x1b^",    "\x1bX",
                                             "\xC2\x9D", "\xC2\x90", "\x9D",    "\x90",     "\x9F"};
        // An entry that appears twice here is drawn twice as often; the empty entry leaves the
        // string open to whatever follows.
        static const char *const ends[] = {"\a", "\x1b\\", "\x1b\\",   "\xC2\x9C", "\x9C",
                                           "",   "\x1b",   "\x1b\r\\", "\x1b\a\\", "\x18"};
        out += pick(starts);
        static const char *const questions[] = {"r", "s", "m", " q", "\"q"};
        // One time in four a question goes after whichever start was picked.
        if (chance(4))
            out += pick(questions);
        out += stringPayload();
        out += pick(ends);
    }

    void escape(QByteArray &out)
    {
        // Entries are split into two literals wherever a digit or letter follows \x1b, because
        // otherwise C++ would read those characters as part of the hex escape.
        static const char *const escapes[] = {"\x1b(0",
                                              "\x1b(B",
                                              "\x1b)0",
                                              "\x1b*A",
                                              "\x1b+<",
                                              "\x1b(%5",
                                              "\x0e",
                                              "\x0f",
                                              "\x1bN",
                                              "\x1bO",
                                              "\x1bn",
                                              "\x1bo",
                                              "\x1b~",
                                              "\x1b}",
                                              "\x1b|",
                                              "\x1b"
                                              "7",
                                              "\x1b"
                                              "8",
                                              "\x1b"
                                              "c",
                                              "\x1bM",
                                              "\x1b"
                                              "D",
                                              "\x1b"
                                              "E",
                                              "\x1bH",
                                              "\x1b#8",
                                              "\x1b#3",
                                              "\x1b#6",
                                              "\x1b=",
                                              "\x1b>",
                                              "\x1b\x1b",
                                              "\x1b",
                                              "\x1b \x1b",
                                              "\x1b[!p",
                                              "\x1b[?1049h\x1b[2J",
                                              "\x1b[?1049l"};
        out += pick(escapes);
    }

    void text(QByteArray &out)
    {
        static const char *const pieces[] = {"word ",
                                             "a longer line of text",
                                             "\r\n",
                                             "\r\n",
                                             "\n",
                                             "\r",
                                             "\b",
                                             "\t",
                                             "\a",
                                             "\xE4\xB8\xAD",
                                             "\xF0\x9F\x98\x80",
                                             "e\xCC\x81",
                                             "\xCC\x81",
                                             "\xE2\x80\x8B",
                                             "\xE1\x85\xA1",
                                             "\xE2\x94\x80",
                                             "\xEF\xBF\xBD",
                                             "\xC2\x85",
                                             "\xC2\x9B",
                                             "\x85",
                                             "\xFF",
                                             "\xC3",
                                             "\xE4\xB8",
                                             "\x7F",
                                             "" /* NUL */,
                                             "\x18",
                                             "\x1A",
                                             "\xC2\xAD",
                                             "\xD8\xA7\xD9\x8B"};
        // Appends 1 to 6 pieces, each drawn on its own.
        const int count = int(below(6)) + 1;
        for (int i = 0; i < count; ++i) {
            const char *piece = pick(pieces);
            if (piece[0] == 0)
                out += '\0';
            else
                out += piece;
        }
        // One time in thirty, a run of 1 to 60 spaces followed by the two bytes that also appear
        // among the pieces.
        if (chance(30))
            out += QByteArray(int(below(60)) + 1, ' ') + "\xCC\x81";
        // One time in 200, a run of a single byte, 'x' or 0xCC. It is up to 512 KiB long under
        // large limits and up to 40,000 bytes otherwise, and may be empty.
        if (chance(200))
            out += QByteArray(int(below(m_limits.large ? 512 * 1024 : 40000)), chance(2) ? 'x' : '\xCC');
    }

    void repeat(QByteArray &out)
    {
        // Half the time text is drawn before the repeat; a second parameter is added one time in
        // ten.
        if (chance(2))
            text(out);
        out += csiStart() + number() + (chance(10) ? ";" + number() : QByteArray()) + 'b';
    }

    void element(QByteArray &out)
    {
        // Out of 16 draws: text 5, csi 3, string 2, escape 2, repeat 2, privateMode 1 and region
        // 1.
        switch (below(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            text(out);
            break;
        case 5:
        case 6:
        case 7:
            csi(out);
            break;
        case 8:
            privateMode(out);
            break;
        case 9:
            region(out);
            break;
        case 10:
        case 11:
            string(out);
            break;
        case 12:
        case 13:
            escape(out);
            break;
        default:
            repeat(out);
            break;
        }
    }

    Limits m_limits;
};

// Output libvterm alone takes safely (see makeSafe).
class SafeMaker : Chooser
{
public:
    // Its constants differ from Maker's, so make and makeSafe draw unrelated choices for the same
    // seed and index.
    SafeMaker(std::uint64_t seed, std::uint64_t index, int mostSequences)
        : Chooser(seed * 0xA24BAED4963EE407ULL ^ (index + 1) * 0x9FB21C651E98DF25ULL), m_mostSequences(mostSequences)
    {}

    Case make()
    {
        // Duplicate entries in both tables weight those sizes; every size is at least 2 by 2.
        static const int columns[] = {2, 3, 4, 5, 6, 8, 10, 10, 12, 20, 40, 80};
        static const int rows[] = {2, 3, 4, 5, 6, 6, 8, 24};
        m_columns = pick(columns);
        m_rows = pick(rows);
        Case c;
        // The case is always exactly these two steps, a resize and then the whole output as one
        // message, which is the shape compareWithLibvterm requires.
        c.steps.push_back(Step{{}, 1, m_columns, m_rows});
        QByteArray output;
        // Between 1 and mostSequences elements; a mostSequences of 0 gives exactly 1, because
        // below(0) is 0.
        c.sequences = int(below(std::uint64_t(m_mostSequences))) + 1;
        for (int i = 0; i < c.sequences; ++i)
            element(output);
        c.bytes = output.size();
        c.steps.push_back(Step{output, 1});
        return c;
    }

private:

    // A number of at most nine digits, mostly within the screen.
    QByteArray number()
    {
        switch (below(8)) {
        case 0:
            return {};
        case 1:
            // At most 999,999,999, which is nine digits.
            return QByteArray::number(below(1000000000));
        case 2:
            return "00" + QByteArray::number(below(10));
        case 3:
            return QByteArray::number(below(1000));
        default:
            // Half the draws give 0 to max(columns, rows) + 2; for 80 by 24 that is 0–82, just
            // past the screen.
            return QByteArray::number(below(std::uint64_t(std::max(m_columns, m_rows) + 3)));
        }
    }

    // Unlike Maker's version, it never adds a trailing separator.
    QByteArray parameters(int count, char separator = ';')
    {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += separator;
            out += number();
        }
        return out;
    }

    // Text: characters of one and two columns, marks (libvterm's, those two columns wide within the
    // row), controls that end libvterm's runs of text.
    void text(QByteArray &out)
    {
        static const char *const narrow[] = {"word ", "x", "ab", "a longer piece of text", "\xC3\xA9", "\xE2\x94\x80",
                                             "\xEF\xBF\xBD", "\xC2\xAD", "\xE1\xAA\xB0", "q"};
        static const char *const wide[] = {"\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"};
        static const char *const marks[] = {"\xCC\x81", "\xCC\x81", "\xE1\x9C\xB4", "\xDB\x9E", "\xE2\x80\x8B",
                                            "\xE2\x80\x8D", "\xE1\x85\xA1", "\xEF\xB8\x8F"};
        static const char *const wideMarks[] = {"\xE3\x80\xAF", "\xE3\x82\x99"};
        static const char *const controls[] = {"\r\n", "\r\n", "\n", "\r", "\b", "\t", "\a", "\x7F", "\x18", "\x1A"};
        const int count = int(below(8)) + 1;
        for (int i = 0; i < count; ++i) {
            switch (below(10)) {
            case 0:
            case 1:
            case 2:
                out += pick(narrow);
                // A narrow piece sets the width that later marks may join to 1, and a wide piece
                // sets it to 2; the marks in cases 4 and 5 leave it unchanged.
                m_glyphWidth = 1;
                break;
            case 3:
                out += pick(wide);
                m_glyphWidth = 2;
                break;
            case 4:
            case 5:
                out += QByteArray(pick(marks)).repeated(int(below(8)) + 1);
                break;
            case 6:
                // As many as keep the glyph within the row, whatever it joins.
                for (int marksLeft = int(below(4)) + 1; marksLeft > 0 && m_glyphWidth + 2 <= m_columns; --marksLeft) {
                    out += pick(wideMarks);
                    m_glyphWidth += 2;
                }
                break;
            case 7:
                // One time in four within this case a NUL is written, otherwise a control.
                // Controls never reset m_glyphWidth.
                if (chance(4))
                    out += '\0';
                else
                    out += pick(controls);
                break;
            default:
                out += pick(controls);
                break;
            }
        }
    }

    void csi(QByteArray &out)
    {
        static const char finals[] = "mmmHHJKSTLM@PXABCDEFGdnctgIZ`aefijkx";
        static const char *const leaders[] = {"?", ">", "="};
        static const char *const intermediates[] = {" ", "$", "\"", "'", "!"};
        out += "\x1b[";
        // A leader comes one time in six, and it decides at the end whether a final 'b' is kept.
        const bool leader = chance(6);
        if (leader)
            out += pick(leaders);
        // One time in five there are 0 to 16 parameters, otherwise 0 to 3.
        out += parameters(chance(5) ? int(below(17)) : int(below(4)));
        // One time in eight an intermediate and a final are written and the method returns, so the
        // 'b' check below does not apply to them.
        if (chance(8)) {
            out += pick(intermediates);
            out += chance(2) ? char(0x40 + below(0x3F)) : "pq}~"[below(4)];
            return;
        }
        // The table has no 'b', but the one-in-ten random final can be one. The next line turns it
        // into 'm' when there is no leader. Trace: with no leader and a draw of 0x62, an 'm' is
        // written.
        const char final = chance(10) ? char(0x40 + below(0x3F)) : finals[below(sizeof(finals) - 1)];
        // A repeat only where it follows ASCII (repeat()).
        out += final == 'b' && !leader ? 'm' : final;
    }

    void colours(QByteArray &out)
    {
        static const char *const sgr[] = {"38;5;", "48;5;", "38;2;", "38:2::"};
        // Writes 1 to 4 parameters after the prefix, separated by ':' one time in three.
        out += "\x1b[" + QByteArray(pick(sgr)) + parameters(int(below(4)) + 1, chance(3) ? ':' : ';') + 'm';
    }

    void mode(QByteArray &out)
    {
        // Duplicate entries weight those modes; a mode is set or reset with even chance.
        static const char *const modes[] = {"?1", "?5", "?6", "?6", "?7", "?7", "?25", "?47", "?69", "?69", "?1000",
                                            "?1047", "?1048", "?1049", "?2004", "4", "4", "20", "?6;69"};
        out += "\x1b[" + QByteArray(pick(modes)) + (chance(2) ? 'h' : 'l');
    }

    void region(QByteArray &out)
    {
        // near gives 0 to size + 1, one past the edge. Trace: with 6 rows it gives 0–7.
        const auto near = [this](int size) { return QByteArray::number(below(std::uint64_t(size) + 2)); };
        if (chance(3))
            out += "\x1b[" + near(m_columns) + ';' + near(m_columns) + 's';
        else
            out += "\x1b[" + near(m_rows) + ';' + near(m_rows) + 'r';
        if (chance(2))
            out += "\x1b[" + near(m_rows) + ';' + near(m_columns) + 'H';
    }

    // Strings libvterm takes whole: ended by BEL (an ESC "\" may be cut from its escape between
    // messages), device control asking only what libvterm knows.
    void string(QByteArray &out)
    {
        static const char *const starts[] = {"\x1b]0;", "\x1b]2;", "\x1b]8;;", "\x1b]"};
        static const char *const questions[] = {"\x1bP$qm", "\x1bP$qr", "\x1bP$qs", "\x1bP$q q", "\x1bP$q\"q"};
        // One time in four a device-control query from the fixed list is written, ended by BEL.
        if (chance(4)) {
            out += QByteArray(pick(questions)) + '\a';
            return;
        }
        out += pick(starts);
        // One time in three the body is empty, otherwise it holds 0–39 bytes in 0x20–0x7E. One
        // time in eight a carriage return comes before the BEL.
        const int size = chance(3) ? 0 : int(below(40));
        for (int i = 0; i < size; ++i)
            out += char(0x20 + below(0x5F));
        if (chance(8))
            out += "\r";
        out += '\a';
    }

    void escape(QByteArray &out)
    {
        // Literals are split for the same reason as in Maker::escape: so that digits and letters
        // after \x1b stay outside the hex escape.
        static const char *const escapes[] = {
            "\x1b(0", "\x1b(B", "\x1b(A", "\x1b)0", "\x1b*0", "\x1b+A", "\x1b*B", "\x0e", "\x0f", "\x1bn", "\x1bo",
            "\x1b" "7", "\x1b" "7", "\x1b" "8", "\x1b" "8", "\x1b" "c", "\x1bM", "\x1b" "D", "\x1b" "E", "\x1bH",
            "\x1b#8", "\x1b#3", "\x1b#4", "\x1b#5", "\x1b#6", "\x1b=", "\x1b>", "\x1b G", "\x1b F", "\x1b\x1b[m",
            "\x1b[?1049h\x1b[2J", "\x1b[?1049l", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?K", "\x1b[?J"};
        out += pick(escapes);
    }

    // A single shift, and the character it applies to.
    void singleShift(QByteArray &out)
    {
        static const char *const characters[] = {"x", "q", "\xCC\x81", "\xE4\xB8\xAD", "\xC3\xA9", "\xE1\x9C\xB4"};
        // Either shift is used with even chance. One time in six a bold attribute sits between the
        // shift and its character.
        out += chance(2) ? "\x1bN" : "\x1bO";
        if (chance(6))
            out += "\x1b[1m";
        const QByteArray character = pick(characters);
        out += character;
        // Each character here is treated as up to two columns wide, so raising the bound to at
        // least 2 keeps it no less than the width of the glyph just drawn.
        m_glyphWidth = std::max(m_glyphWidth, 2);
    }

    // A repeat of an ASCII character just drawn.
    void repeat(QByteArray &out)
    {
        // A single ASCII letter, then a colour one time in four, then CSI number b. The width
        // becomes 1 because the letter is narrow.
        out += "abcxyz"[below(6)];
        m_glyphWidth = 1;
        if (chance(4))
            out += "\x1b[1;31m";
        out += "\x1b[" + number() + 'b';
    }

    void element(QByteArray &out)
    {
        // Out of 18 draws: text 6, csi 3, mode 2, escape 2, and colours, region, string,
        // singleShift and repeat 1 each.
        switch (below(18)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            text(out);
            break;
        case 6:
        case 7:
        case 8:
            csi(out);
            break;
        case 9:
            colours(out);
            break;
        case 10:
        case 11:
            mode(out);
            break;
        case 12:
            region(out);
            break;
        case 13:
            string(out);
            break;
        case 14:
        case 15:
            escape(out);
            break;
        case 16:
            singleShift(out);
            break;
        default:
            repeat(out);
            break;
        }
    }

    int m_mostSequences;
    // These starting values are replaced by make() before any element is drawn.
    int m_columns = 10;
    int m_rows = 6;
    // At least the width of the glyph the next marks may join (or make, where they join nothing).
    int m_glyphWidth = 0;
};
} // namespace

Case make(std::uint64_t seed, std::uint64_t index, const Limits &limits)
{
    return Maker(seed, index, limits).make();
}

Drawing drawnHere()
{
    // A patience of 0 is the sign, in run, not to wait for drawing at all.
    return Drawing{LocalScreen::factory(), std::chrono::milliseconds(0)};
}

Drawing drawnByTheScreenProgram(std::chrono::milliseconds patience)
{
    // run waits up to patience for each step to be drawn.
    return Drawing{ScreenProcess::factory(), patience};
}

Case makeSafe(std::uint64_t seed, std::uint64_t index, int mostSequences)
{
    return SafeMaker(seed, index, mostSequences).make();
}

namespace
{
// A row as compared: its text without trailing blanks (the screen keeps spaces written at a row's
// end, libvterm alone's cells do not say which were written).
QString comparable(const QByteArray &row)
{
    // fromUtf8 replaces invalid bytes, and the same conversion is applied to both sides of each
    // comparison. Only trailing spaces are removed, not other blanks.
    QString text = QString::fromUtf8(row);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QString quoted(const QString &row)
{
    // Every byte outside the unreserved ASCII characters and space shows as %XX, so controls and
    // non-ASCII are visible in a finding.
    return QStringLiteral("\"%1\"").arg(QString::fromUtf8(row.toUtf8().toPercentEncoding(" ")));
}
} // namespace

QString compareWithLibvterm(const Case &c)
{
    // Takes any case of exactly two steps whose first is a resize, so a loaded file of that shape
    // also runs here.
    if (c.steps.size() != 2 || c.steps[0].columns <= 0)
        return QStringLiteral("not a case of makeSafe()");
    const int columns = c.steps[0].columns;
    const int rows = c.steps[0].rows;
    const QByteArray &output = c.steps[1].bytes;
    // Each cut size replays the whole output into a fresh session and reference, so a screen that
    // depends on where messages split shows up at one of the sizes.
    for (const qsizetype cut : {333, 7, 1}) {
        TerminalSession session(columns, rows);
        TerminalReference reference(columns, rows);
        qsizetype scrolledOff = 0;
        for (qsizetype at = 0; at < output.size(); at += cut) {
            // The last message takes whatever is left. Trace: 1,000 bytes at 333 give 333, 333,
            // 333 and 1.
            const QByteArrayView message = QByteArrayView(output).sliced(at, std::min(cut, output.size() - at));
            session.append(message, 1);
            reference.write(message);
            // scrolledOff counts rows across every update in this cut and is used as an index into
            // libvterm alone's growing list, so each update's scrolled-off rows must come after
            // the rows already counted.
            const screenwire::Update update = session.update(0);
            // Both screens whole, for the finding.
            const auto screens = [&] {
                QString text = QStringLiteral("\nlibvterm alone's rows scrolled off:");
                for (const QString &row : reference.scrolledOff())
                    text += QLatin1Char('\n') + quoted(row);
                text += QStringLiteral("\nthe screen's rows:");
                for (const TerminalScreen::Row &row : session.screen().shownRows())
                    text += QLatin1Char('\n') + quoted(comparable(row.text));
                text += QStringLiteral("\nlibvterm alone's:");
                for (const QString &row : reference.screenRows())
                    text += QLatin1Char('\n') + quoted(row);
                return text;
            };
            const auto differs = [&](const char *where, qsizetype row, const QString &ours, const QString &theirs) {
                return QStringLiteral("in messages of %1 bytes, after byte %2: %3 row %4 is %5, libvterm alone's %6")
                           .arg(cut)
                           .arg(at + message.size())
                           .arg(QLatin1String(where))
                           .arg(row)
                           .arg(quoted(ours), quoted(theirs)) +
                       screens();
            };
            for (const screenwire::Row &row : update.scrolledOff) {
                // Blank rows in a row come counted in one.
                for (std::uint32_t repeat = 0; repeat < row.repeat; ++repeat) {
                    // When the session gives more scrolled-off rows than libvterm alone, the extra
                    // ones are compared against "(none)".
                    const QString theirs = scrolledOff < reference.scrolledOff().size()
                                               ? reference.scrolledOff()[scrolledOff]
                                               : QStringLiteral("(none)");
                    if (comparable(row.text) != theirs)
                        return differs("scrolled-off", scrolledOff, comparable(row.text), theirs);
                    ++scrolledOff;
                }
            }
            // Catches libvterm alone having scrolled off more rows than the session, which the
            // loop above cannot see.
            if (scrolledOff != reference.scrolledOff().size())
                return QStringLiteral("in messages of %1 bytes, after byte %2: %3 rows scrolled off, libvterm alone %4")
                           .arg(cut)
                           .arg(at + message.size())
                           .arg(scrolledOff)
                           .arg(reference.scrolledOff().size()) +
                       screens();
            const std::vector<TerminalScreen::Row> &shown = session.screen().shownRows();
            const QStringList theirs = reference.screenRows();
            for (qsizetype row = 0; row < theirs.size(); ++row) {
                // Compares as many rows as libvterm alone shows; a row the session lacks counts as
                // empty.
                const QString ours = row < qsizetype(shown.size()) ? comparable(shown[size_t(row)].text) : QString();
                if (ours != theirs[row])
                    return differs("screen", row, ours, theirs[row]);
            }
        }
    }
    return {};
}

QString run(const Case &c, const Drawing &drawing)
{
    ShellTranscript transcript(drawing.factory);
    // The screen program draws after the event loop has run: the hub waits for nothing, so the test
    // does, a bounded time (past which the hub would show the screen behind for good).
    const auto drawn = [&] {
        // LocalScreen draws at once, so a patience of 0 skips the wait.
        if (drawing.patience.count() == 0)
            return true;
        const QDeadlineTimer deadline(drawing.patience);
        // Runs the event loop in waits of up to 50 ms until nothing is undrawn or the deadline
        // passes.
        while (transcript.undrawn() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return transcript.undrawn() == 0;
    };
    for (const Step &step : c.steps) {
        // A step is a resize when its columns are above 0, otherwise it is output on its channel.
        if (step.columns > 0)
            transcript.resize(step.columns, step.rows);
        else
            transcript.append(step.bytes, step.channel);
        // Checked after every step, so the finding names a wait that ran out anywhere in the case.
        if (!drawn())
            return QStringLiteral("the screen did not draw within %1 s").arg(drawing.patience.count() / 1000.0);
    }
    // After finish, "\r\nend" is appended on channel 1, and its drawing is awaited like any other
    // step's.
    transcript.finish();
    transcript.append("\r\nend", 1);
    if (!drawn())
        return QStringLiteral("the screen did not draw within %1 s").arg(drawing.patience.count() / 1000.0);
    // Any restart is a finding, even when the transcript that follows is correct.
    if (transcript.restarts() > 0)
        return QStringLiteral("the screen failed and was started again %1 times").arg(transcript.restarts());
    const QByteArray text = transcript.utf8();
    if (text.size() > ShellTranscript::kMaximumBytes)
        return QStringLiteral("the transcript holds %1 bytes").arg(text.size());
    if (!text.isValidUtf8())
        return QStringLiteral("the transcript is not valid UTF-8");
    // Accepts the line both when earlier lines remain and when the transcript holds nothing else.
    // Only the last 60 bytes are shown, percent-encoded.
    if (!text.endsWith("\nend") && text != "end")
        return QStringLiteral("the output after the case does not show: the transcript ends with \"%1\"")
            .arg(QString::fromUtf8(text.right(60).toPercentEncoding(" ")));
    return {};
}

// A readable form for `--describe`; load does not read it.
QByteArray describe(const Case &c)
{
    QByteArray out;
    for (const Step &step : c.steps) {
        if (step.columns > 0) {
            out += "resize " + QByteArray::number(step.columns) + ' ' + QByteArray::number(step.rows) + '\n';
            continue;
        }
        out += "channel " + QByteArray::number(step.channel) + " \"";
        for (const char byte : step.bytes) {
            const auto c = static_cast<unsigned char>(byte);
            // Printable ASCII is written as it is, apart from the quote and the backslash.
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
                out += char(c);
            else
                out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0') + "\"\"";
        }
        out += "\"\n";
    }
    return out;
}
// A line per step: "resize C R", or "output CHANNEL LENGTH" followed by the bytes and a line feed.
QByteArray save(const Case &c)
{
    QByteArray out;
    for (const Step &step : c.steps) {
        if (step.columns > 0)
            out += "resize " + QByteArray::number(step.columns) + ' ' + QByteArray::number(step.rows) + '\n';
        else
            out += "output " + QByteArray::number(step.channel) + ' ' + QByteArray::number(step.bytes.size()) + '\n' +
                   step.bytes + '\n';
    }
    return out;
}

std::optional<Case> load(const QByteArray &bytes)
{
    Case c;
    // Empty input gives a case with no steps. c.sequences is never set here.
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            return std::nullopt;
        const QList<QByteArray> words = bytes.mid(at, lineEnd - at).split(' ');
        at = lineEnd + 1;
        // Every line must split into exactly three words, resize lines as well as output lines.
        if (words.size() != 3)
            return std::nullopt;
        Step step;
        if (words[0] == "resize") {
            step.columns = words[1].toInt();
            step.rows = words[2].toInt();
        } else if (words[0] == "output") {
            step.channel = quint8(words[1].toInt());
            const qsizetype length = words[2].toLongLong();
            // Rejects a negative length, or one that leaves no byte after the output for the line
            // feed that save writes.
            if (length < 0 || at + length >= bytes.size())
                return std::nullopt;
            step.bytes = bytes.mid(at, length);
            // Steps past the output and the single byte after it, the line feed save writes.
            at += length + 1;
            c.bytes += length;
        } else {
            return std::nullopt;
        }
        c.steps.push_back(step);
    }
    return c;
}
} // namespace terminalgrammar
