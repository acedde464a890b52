#include "TerminalGrammar.h"

#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <QList>

#include <algorithm>
#include <random>

namespace terminalgrammar
{
namespace
{
class Maker
{
public:
    Maker(std::uint64_t seed, std::uint64_t index, const Limits &limits)
        : m_random(seed * 0x9E3779B97F4A7C15ULL ^ (index + 1) * 0xD1B54A32D192ED03ULL), m_limits(limits)
    {}

    Case make()
    {
        Case c;
        if (chance(3))
            c.steps.push_back(resize());
        QByteArray output;
        const int sequences = int(below(m_limits.mostSequences)) + 1;
        for (int i = 0; i < sequences; ++i)
            element(output);
        c.sequences = sequences;
        // Messages of a byte to 64 KiB, mostly short, on either channel; a resize between some.
        for (qsizetype at = 0; at < output.size();) {
            const qsizetype size = std::min<qsizetype>(messageSize(), output.size() - at);
            c.steps.push_back(Step{output.mid(at, size), quint8(chance(8) ? 2 : 1)});
            at += size;
            if (chance(12))
                c.steps.push_back(resize());
        }
        c.bytes = output.size();
        return c;
    }

private:
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : m_random() % n; }
    bool chance(int oneIn) { return below(std::uint64_t(oneIn)) == 0; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

    Step resize()
    {
        Step step;
        step.columns = chance(4) ? int(below(12)) + 1 : int(below(200)) + 1;
        step.rows = chance(4) ? int(below(6)) + 1 : int(below(60)) + 1;
        // The largest size in one direction: at 1,000 by 1,000 every line libvterm scrolls moves
        // 36 MB, its own cost (the hub asks for 100 by 30).
        if (m_limits.large && chance(40)) {
            if (chance(2))
                step.columns = 1000;
            else
                step.rows = 1000;
            step.columns = step.rows == 1000 ? std::min(step.columns, 8) : step.columns;
            step.rows = step.columns == 1000 ? std::min(step.rows, 8) : step.rows;
        }
        return step;
    }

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
        switch (below(12)) {
        case 0:
            return "\xC2\x9B";
        case 1:
            return "\x9B";
        default:
            return "\x1b[";
        }
    }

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
        static const char finals[] = "mmmmHJKrshlbbSTLM@PXABCDEFGdnctpqugIZ`aefijkx{|}~";
        out += csiStart();
        if (chance(4))
            out += QByteArray(int(below(3)) + 1, "<=>?"[below(4)]);
        const int count = chance(4) ? int(below(41)) : int(below(5));
        out += parameters(count);
        if (chance(8))
            out += QByteArray(int(below(3)) + 1, char(0x20 + below(16)));
        if (chance(30))
            out += char(below(0x20)); // a control inside the sequence
        if (chance(40))
            return; // no final: whatever follows ends or joins it
        out += chance(20) ? char(0x40 + below(0x3F)) : finals[below(sizeof(finals) - 1)];
    }

    void privateMode(QByteArray &out)
    {
        static const char *const modes[] = {"1",    "3",    "4",       "5",    "6",        "7",    "12",
                                            "25",   "47",   "69",      "1000", "1006",     "1047", "1048",
                                            "1049", "2004", "1049;25", "7;69", "6;69;1049"};
        out += "\x1b[?" + QByteArray(pick(modes)) + (chance(2) ? 'h' : 'l');
    }

    void region(QByteArray &out)
    {
        out += "\x1b[" + number() + ';' + number() + (chance(3) ? 's' : 'r');
        if (chance(2))
            out += "\x1b[" + number() + ';' + number() + 'H';
    }

    QByteArray stringPayload()
    {
        qsizetype size = qsizetype(below(3) == 0 ? 0 : below(80));
        if (chance(20))
            size = qsizetype(below(70000));
        if (m_limits.large && chance(400))
            size = qsizetype(below(3 * 1024 * 1024));
        QByteArray payload(size, 'p');
        for (qsizetype i = 0; i < size && i < 64; ++i)
            payload[i] = char(0x20 + below(0x5F));
        if (chance(6) && size > 0)
            payload[qsizetype(below(std::uint64_t(size)))] = char(below(0x20)); // a control inside
        return payload;
    }

    void string(QByteArray &out)
    {
        static const char *const starts[] = {"\x1b]",    "\x1b]0;",  "\x1b]2;", "\x1b]8;;", "\x1bP",
                                             "\x1bP$q",  "\x1bP+q",  "\x1b_",   "\x1b^",    "\x1bX",
                                             "\xC2\x9D", "\xC2\x90", "\x9D",    "\x90",     "\x9F"};
        static const char *const ends[] = {"\a", "\x1b\\", "\x1b\\",   "\xC2\x9C", "\x9C",
                                           "",   "\x1b",   "\x1b\r\\", "\x1b\a\\", "\x18"};
        out += pick(starts);
        static const char *const questions[] = {"r", "s", "m", " q", "\"q"};
        if (chance(4))
            out += pick(questions);
        out += stringPayload();
        out += pick(ends);
    }

    void escape(QByteArray &out)
    {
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
        const int count = int(below(6)) + 1;
        for (int i = 0; i < count; ++i) {
            const char *piece = pick(pieces);
            if (piece[0] == 0)
                out += '\0';
            else
                out += piece;
        }
        if (chance(30))
            out += QByteArray(int(below(60)) + 1, ' ') + "\xCC\x81";
        if (chance(200))
            out += QByteArray(int(below(m_limits.large ? 512 * 1024 : 40000)), chance(2) ? 'x' : '\xCC');
    }

    void repeat(QByteArray &out)
    {
        if (chance(2))
            text(out);
        out += csiStart() + number() + (chance(10) ? ";" + number() : QByteArray()) + 'b';
    }

    void element(QByteArray &out)
    {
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

    std::mt19937_64 m_random;
    Limits m_limits;
};
} // namespace

Case make(std::uint64_t seed, std::uint64_t index, const Limits &limits)
{
    return Maker(seed, index, limits).make();
}

QString run(const Case &c)
{
    ShellTranscript transcript(LocalScreen::factory());
    for (const Step &step : c.steps) {
        if (step.columns > 0)
            transcript.resize(step.columns, step.rows);
        else
            transcript.append(step.bytes, step.channel);
    }
    transcript.finish();
    transcript.append("\r\nend", 1);
    const QByteArray text = transcript.utf8();
    if (text.size() > ShellTranscript::kMaximumBytes)
        return QStringLiteral("the transcript holds %1 bytes").arg(text.size());
    if (!text.isValidUtf8())
        return QStringLiteral("the transcript is not valid UTF-8");
    if (!text.endsWith("\nend") && text != "end")
        return QStringLiteral("the output after the case does not show: the transcript ends with \"%1\"")
            .arg(QString::fromUtf8(text.right(60).toPercentEncoding(" ")));
    return {};
}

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
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            return std::nullopt;
        const QList<QByteArray> words = bytes.mid(at, lineEnd - at).split(' ');
        at = lineEnd + 1;
        if (words.size() != 3)
            return std::nullopt;
        Step step;
        if (words[0] == "resize") {
            step.columns = words[1].toInt();
            step.rows = words[2].toInt();
        } else if (words[0] == "output") {
            step.channel = quint8(words[1].toInt());
            const qsizetype length = words[2].toLongLong();
            if (length < 0 || at + length >= bytes.size())
                return std::nullopt;
            step.bytes = bytes.mid(at, length);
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
