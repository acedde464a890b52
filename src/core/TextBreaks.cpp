#include "core/TextBreaks.h"

#include "core/GraphemeText.h"

#include <QChar>

namespace
{
constexpr char16_t kZeroWidthSpace = 0x200B;
// How far back a cut looks for a character boundary: a letter with a few marks, an emoji sequence.
constexpr qsizetype kBoundaryLookBack = 32;
} // namespace

namespace textbreaks
{
char32_t codePointAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    return c;
}

qsizetype wordStart(QStringView text, qsizetype within)
{
    const qsizetype look = std::min(text.size(), within);
    qsizetype at = 0;
    while (at < look && !opensBreak(text[at].unicode()))
        ++at;
    if (at == look) {
        // One long word: from its first whole character (a mark or joiner left at its start is
        // passed over).
        for (qsizetype i = 0; i < look; ++i)
            if (!graphemes::joinsBackwards(codePointAt(text, i)) && isCharacterBoundary(text, i))
                return i;
        return 0;
    }
    while (at < text.size() && opensBreak(text[at].unicode()))
        ++at;
    return at;
}

bool opensBreak(char16_t c)
{
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x205F:
    case 0x3000:
    case kZeroWidthSpace:
        return true;
    default:
        // The typographic spaces, less the figure space, which does not break.
        return c >= 0x2000 && c <= 0x200A && c != 0x2007;
    }
}

bool isCharacterBoundary(QStringView text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return true;
    if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
        return false;
    if (text[i - 1].unicode() == 0x200D) // after a zero-width joiner
        return false;
    return !graphemes::joinsBackwards(codePointAt(text, i));
}

qsizetype boundaryAtOrBefore(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    for (qsizetype i = at; i > 0 && at - i <= kBoundaryLookBack; --i)
        if (isCharacterBoundary(text, i))
            return i;
    // A stack of marks longer than the look-back: cut it between code points.
    return at > 0 && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

qsizetype rowEnd(QStringView line, qsizetype from, qsizetype units)
{
    if (line.size() - from <= units)
        return line.size();
    const qsizetype limit = from + units;
    for (qsizetype i = limit; i > limit - units / 4; --i)
        if (opensBreak(line[i - 1].unicode()))
            return i;
    const qsizetype end = boundaryAtOrBefore(line, limit);
    return end > from ? end : limit;
}
} // namespace textbreaks
