#include "core/ShownText.h"

#include "core/TextBreaks.h"

#include <QChar>

#include <algorithm>

namespace
{
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// Embeddings, overrides, isolates and the three marks: invisible, and each changes the order in
// which what surrounds it is drawn.
bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Right-to-left letters, and Arabic digits, which are laid out right to left beside them.
bool holdsRightToLeft(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return true;
    }
    return false;
}

void appendShown(QString &out, char16_t c)
{
    out.append(QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
}

// One piece of a text on one line, its controls shown (see `showntext::line`).
void appendOneLine(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.append(u' ');
            ++i;
        } else if (showntext::isLineBreak(c) || c == u'\t') {
            out.append(u' ');
        } else if (isControl(c) || isDirectionControl(c)) {
            appendShown(out, c);
        } else {
            out.append(QChar(c));
        }
    }
}

bool isShownControl(char16_t c)
{
    return (isControl(c) && c != u'\t' && !showntext::isLineBreak(c)) || isDirectionControl(c);
}
} // namespace

namespace showntext
{
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString line(QStringView text)
{
    QString out;
    out.reserve(std::min(text.size(), kLineUnits + 1));
    if (text.size() <= kLineUnits) {
        appendOneLine(out, text);
    } else {
        // The start and the end, as a name elided in the middle shows them.
        appendOneLine(out, text.first(textbreaks::boundaryAtOrBefore(text, kLineUnits / 2)));
        out.append(u'\u2026');
        appendOneLine(out, text.sliced(textbreaks::boundaryAtOrBefore(text, text.size() - kLineUnits / 2)));
    }
    return out;
}

QString controlsShown(QString text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return isShownControl(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out = text.first(first - text.cbegin());
    out.reserve(text.size() + 8);
    for (auto it = first; it != text.cend(); ++it) {
        if (isShownControl(it->unicode()))
            appendShown(out, it->unicode());
        else
            out.append(*it);
    }
    return out;
}

QString isolated(QString shown)
{
    if (!holdsRightToLeft(shown))
        return shown;
    shown.prepend(QChar(kFirstStrongIsolate));
    shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}

QString name(QStringView text)
{
    return isolated(line(text));
}
} // namespace showntext
