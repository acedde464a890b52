#include "ui/shared/DisplayText.h"

#include "core/GraphemeText.h"
#include "core/ShownText.h"
#include "core/TextBreaks.h"

#include <QChar>
#include <QTextOption>

#include <algorithm>

namespace
{
const QString kEllipsis = QStringLiteral("\u2026");

using showntext::isLineBreak;
} // namespace

namespace displaytext
{
QString line(QStringView text)
{
    return showntext::line(text);
}

QString name(QStringView text)
{
    return showntext::isolated(line(text));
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

