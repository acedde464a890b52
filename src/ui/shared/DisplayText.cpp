#include "ui/shared/DisplayText.h"

#include "core/GraphemeText.h"
#include "core/TextBreaks.h"

#include <QChar>
#include <QTextOption>

#include <algorithm>

namespace
{
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
const QString kEllipsis = QStringLiteral("\u2026");

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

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
// One piece of a text on one line, its controls shown (see `displaytext::line`).
void appendOneLine(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.append(u' ');
            ++i;
        } else if (isLineBreak(c) || c == u'\t') {
            out.append(u' ');
        } else if (isControl(c) || isDirectionControl(c)) {
            out.append(QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
        } else {
            out.append(QChar(c));
        }
    }
}
} // namespace

namespace displaytext
{
QString line(QStringView text)
{
    QString out;
    out.reserve(std::min(text.size(), kLineUnits + 1));
    if (text.size() <= kLineUnits) {
        appendOneLine(out, text);
    } else {
        // The start and the end, as a name elided in the middle shows them.
        appendOneLine(out, text.first(textbreaks::boundaryAtOrBefore(text, kLineUnits / 2)));
        out.append(kEllipsis);
        appendOneLine(out, text.sliced(textbreaks::boundaryAtOrBefore(text, text.size() - kLineUnits / 2)));
    }
    return out;
}

QString name(QStringView text)
{
    QString shown = line(text);
    if (!holdsRightToLeft(shown))
        return shown;
    shown.prepend(QChar(kFirstStrongIsolate));
    shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}

QString excerpt(QStringView text)
{
    // A user-perceived character rarely takes more than four UTF-16 units; the few that do (stacks of
    // combining marks) are cut short rather than read to their end.
    constexpr qsizetype kReadUnits = 4 * kExcerptCharacters;
    const QStringView head = text.first(std::min(text.size(), kReadUnits));
    qsizetype end = head.size();
    bool cut = head.size() < text.size();

    int breaks = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const char16_t c = head[i].unicode();
        if (!isLineBreak(c) || (c == u'\r' && i + 1 < head.size() && head[i + 1] == u'\n'))
            continue;
        if (++breaks == kExcerptLines) {
            end = i;
            cut = true;
            break;
        }
    }

    const std::vector<qsizetype> clusters = graphemes::boundaries(head.first(end));
    if (qsizetype(clusters.size()) > kExcerptCharacters) {
        end = clusters[size_t(kExcerptCharacters - 1)];
        cut = true;
    } else if (end == head.size() && cut) {
        // The read part ends inside the text, perhaps inside a character: its last boundary is the
        // last one known. A single character longer than the read part is cut between code points.
        if (clusters.size() >= 2)
            end = clusters[clusters.size() - 2];
        else if (end > 0 && head[end - 1].isHighSurrogate())
            --end;
    }

    QString shown = head.first(end).toString();
    if (!cut)
        return shown;
    while (!shown.isEmpty() && (shown.back().isSpace() || isLineBreak(shown.back().unicode())))
        shown.chop(1);
    return shown + kEllipsis;
}

bool wrapsAnywhere(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = textbreaks::opensBreak(c.unicode()) ? 0 : run + 1;
        if (run >= kAnywhereRunUnits)
            return true;
    }
    return false;
}

QString body(QStringView text, qsizetype units)
{
    if (!bodyCuts(text, units))
        return text.toString();
    const qsizetype kept = textbreaks::boundaryAtOrBefore(text, units);
    QString out;
    out.reserve(kept + kCutMark.size());
    out.append(text.first(kept));
    out.append(kCutMark);
    return out;
}
} // namespace displaytext

QString DisplayText::name(const QString &text)
{
    return displaytext::name(text);
}

QString DisplayText::excerpt(const QString &text)
{
    return displaytext::excerpt(text);
}

int DisplayText::wrapMode(const QString &text)
{
    // QQuickText::WrapAnywhere and QQuickText::Wrap, which QTextOption shares.
    return displaytext::wrapsAnywhere(text) ? int(QTextOption::WrapAnywhere)
                                            : int(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

