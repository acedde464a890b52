#include "ui/shared/DisplayText.h"

#include "core/GraphemeText.h"
#include "core/ShownText.h"
#include "core/TextBreaks.h"

#include <QChar>

#include <algorithm>

namespace
{
constexpr char16_t kZeroWidthSpace = 0x200B;
const QString kEllipsis = QStringLiteral("\u2026");

using showntext::isLineBreak;

// Appends `text` to `out` with a zero-width space before the first character boundary past each run
// of kRunUnits units that has no place to break, and after that every kRunAfterBreakUnits units of
// the same run, so that its lines fill the width (a stack of marks twice that long is broken between
// code points); `run` counts the units since the last such place, across the pieces of one text.
void appendBreaking(QString &out, QStringView text, qsizetype &run)
{
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (textbreaks::opensBreak(text[i].unicode())) {
            run = 0;
            continue;
        }
        if (run >= displaytext::kRunUnits &&
            (textbreaks::isCharacterBoundary(text, i) ||
             (run >= 2 * displaytext::kRunUnits && !(i > 0 && text[i].isLowSurrogate())))) {
            out.append(text.sliced(copied, i - copied));
            out.append(QChar(kZeroWidthSpace));
            copied = i;
            run = displaytext::kRunUnits - displaytext::kRunAfterBreakUnits;
        }
        ++run;
    }
    out.append(text.sliced(copied));
}

QString breaking(QStringView text)
{
    QString out;
    qsizetype run = 0;
    appendBreaking(out, text, run);
    return out;
}

} // namespace

namespace displaytext
{
QString line(QStringView text)
{
    return breaking(showntext::line(text));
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
        return breaking(shown);
    while (!shown.isEmpty() && (shown.back().isSpace() || isLineBreak(shown.back().unicode())))
        shown.chop(1);
    return breaking(shown + kEllipsis);
}

QString body(QStringView text, qsizetype units)
{
    return BodyStream(units).append(text);
}

QString BodyStream::append(QStringView piece)
{
    QString out;
    if (m_cut)
        return out;
    const qsizetype room = m_units - m_taken;
    if (piece.size() <= room) {
        out.reserve(piece.size());
        appendBreaking(out, piece, m_run);
        m_taken += piece.size();
        return out;
    }
    const qsizetype kept = textbreaks::boundaryAtOrBefore(piece, room);
    out.reserve(kept + kCutMark.size());
    appendBreaking(out, piece.first(kept), m_run);
    out.append(kCutMark);
    m_taken += kept;
    m_cut = true;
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

