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

namespace
{
// At most kExcerptCharacters characters and kExcerptLines lines of `head`, the start of a text that
// goes on past it when `cut`, followed by "…" where it was cut.
QString excerptOf(QStringView head, bool cut)
{
    qsizetype end = head.size();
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

// A user-perceived character rarely takes more than four UTF-16 units; the few that do (stacks of
// combining marks) are cut short rather than read to their end.
constexpr qsizetype kReadUnits = 4 * kExcerptCharacters;
} // namespace

QString excerpt(QStringView text)
{
    const qsizetype read = showntext::shownFits(text, kReadUnits);
    return excerptOf(showntext::controlsShown(text, read), read < text.size());
}

bool excerptCuts(QStringView text)
{
    const qsizetype read = showntext::shownFits(text, kReadUnits);
    if (read < text.size())
        return true;
    const QString head = showntext::controlsShown(text, read);
    return excerptOf(head, false) != head;
}

QString shownExcerpt(QStringView text)
{
    const QStringView head = text.first(std::min(text.size(), kReadUnits));
    return excerptOf(head, head.size() < text.size());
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
    const qsizetype kept = showntext::shownFits(text, units);
    QString shown = showntext::controlsShown(text, kept);
    return kept < text.size() ? showntext::withOwnMark(std::move(shown), kCutMark) : shown;
}

QString shownBody(QStringView text, qsizetype units)
{
    if (text.size() <= units)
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

QString DisplayText::shownExcerpt(const QString &text)
{
    return displaytext::shownExcerpt(text);
}

int DisplayText::wrapMode(const QString &text)
{
    // QQuickText::WrapAnywhere and QQuickText::Wrap, which QTextOption shares.
    return displaytext::wrapsAnywhere(text) ? int(QTextOption::WrapAnywhere)
                                            : int(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

