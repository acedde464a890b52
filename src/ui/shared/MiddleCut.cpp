#include "ui/shared/MiddleCut.h"

#include "ui/shared/StatusLine.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// The lines of `text` as a Text wraps them, up to `most`: where each starts, and whether any is
// wider than `width` (a glyph wider than the line). A line break starts a line, as it does in a Text
// (which shows it as a line separator) and in a TextEdit (a new paragraph).
struct LineStarts
{
    QList<qsizetype> starts;
    bool overflows = false;
};

LineStarts lineStarts(const QString &text, const QFont &font, double width, int most)
{
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    LineStarts out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && out.starts.size() < most; line = layout.createLine()) {
        line.setLineWidth(width);
        out.starts.append(line.textStart());
        out.overflows = out.overflows || line.naturalTextWidth() > width + 0.5;
    }
    layout.endLayout();
    return out;
}

bool fits(const QString &text, const QFont &font, double width, int lines)
{
    const LineStarts laid = lineStarts(text, font, width, lines + 1);
    return laid.starts.size() <= lines && !laid.overflows;
}

// The most characters, from 0 to `most`, that a cut may keep and still fit: fitting grows with the
// characters kept, so it is found by halving.
qsizetype longestFitting(qsizetype most, const std::function<bool(qsizetype)> &fitsKeeping)
{
    qsizetype low = 0;
    qsizetype high = most;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fitsKeeping(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// The text with `kept` characters kept around an ellipsis in its middle, never splitting a
// surrogate pair.
QString withMiddleCut(const QString &text, qsizetype kept)
{
    qsizetype head = (kept + 1) / 2;
    qsizetype tail = kept - head;
    if (head > 0 && head < text.size() && text.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tailStart = text.size() - tail;
    if (tailStart > 0 && tailStart < text.size() && text.at(tailStart).isLowSurrogate())
        ++tailStart;
    return text.left(head) + QChar(0x2026) + text.mid(tailStart);
}
bool isSeparator(QChar c)
{
    static const QString separators = QStringLiteral("_-/.:,;@|\\");
    return separators.contains(c);
}

// The text cut after each run of spaces and after each separator (with the spaces that follow it):
// the places a line may end. A line break ends a piece and is kept at its end.
QStringList pieces(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool breakAfter =
            c == u'\n' || ((c.isSpace() || isSeparator(c)) && (i + 1 == text.size() || !text.at(i + 1).isSpace()));
        if (breakAfter) {
            out.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

// What a line of `text` takes, measured as a QML Text lays it out (design metrics): spaces and a
// line break at its end take no room.
qreal shownWidth(const QFont &font, QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        line.setLineWidth(std::numeric_limits<float>::max());
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}
} // namespace

QStringList middlecut::separatorLines(const QString &text, const QFont &font, double width)
{
    if (!std::isfinite(width) || width <= 0)
        return {text};
    QStringList lines;
    QString line;
    for (const QString &piece : pieces(text)) {
        if (!line.isEmpty() && shownWidth(font, line + piece) > width) {
            lines.append(line);
            line.clear();
        }
        line += piece;
        if (line.endsWith(u'\n')) {
            line.chop(1);
            lines.append(line);
            line.clear();
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}

bool middlecut::fitsAtSeparators(const QString &text, const QFont &font, double width)
{
    if (!std::isfinite(width) || width <= 0)
        return true;
    const QStringList all = pieces(text);
    return std::all_of(all.cbegin(), all.cend(),
                       [&](const QString &piece) { return shownWidth(font, piece) <= width; });
}

QString middlecut::cut(const QString &text, const QFont &font, double width, int lines)
{
    if (lines < 1 || !std::isfinite(width) || width <= 0 || fits(text, font, width, lines))
        return text;
    return withMiddleCut(text, longestFitting(text.size() - 1, [&](qsizetype kept) {
                             return fits(withMiddleCut(text, kept), font, width, lines);
                         }));
}

QString middlecut::endCut(const QString &text, const QFont &font, double width, int lines)
{
    if (lines < 1 || lines == std::numeric_limits<int>::max() || !std::isfinite(width) || width <= 0)
        return text;
    qsizetype scanned = std::min(text.size(), kEndScan);
    if (scanned < text.size() && scanned > 0 && text.at(scanned - 1).isHighSurrogate())
        --scanned;
    const QString start = text.left(scanned);
    const auto withEnd = [&start](qsizetype kept) {
        if (kept > 0 && kept < start.size() && start.at(kept - 1).isHighSurrogate())
            --kept;
        QString shown = start.left(kept);
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        return shown + QChar(0x2026);
    };
    // One layout of the start says where the last line that may be shown begins. The lines above it
    // stay as they are whatever is cut after them, so the cut is looked for in that line and the
    // next (whose first word may still end it, cut short), each try laying out that one line rather
    // than the whole text again: the cut of a streamed text follows every word.
    const LineStarts laid = lineStarts(start, font, width, lines + 2);
    if (scanned == text.size() && laid.starts.size() <= lines && !laid.overflows)
        return text;
    const qsizetype shown = std::min<qsizetype>(laid.starts.size(), lines);
    if (laid.overflows || shown < 1)
        return withEnd(longestFitting(start.size(), [&](qsizetype kept) { return fits(withEnd(kept), font, width, lines); }));
    const qsizetype lastStart = laid.starts.at(shown - 1);
    const qsizetype searchEnd = shown + 1 < laid.starts.size() ? laid.starts.at(shown + 1) : start.size();
    const auto lastLineFits = [&](qsizetype kept) {
        const QString cut = withEnd(kept);
        return cut.size() - 1 <= lastStart || fits(cut.mid(lastStart), font, width, 1);
    };
    if (!lastLineFits(lastStart))
        return withEnd(longestFitting(start.size(), [&](qsizetype kept) { return fits(withEnd(kept), font, width, lines); }));
    return withEnd(lastStart + longestFitting(searchEnd - lastStart,
                                              [&](qsizetype more) { return lastLineFits(lastStart + more); }));
}

QString middlecut::spanCut(const QString &text, qsizetype start, qsizetype length, const QFont &font, double width,
                          int lines)
{
    if (lines < 1 || !std::isfinite(width) || width <= 0 || fits(text, font, width, lines))
        return text;
    const QString head = text.left(start);
    const QString span = text.mid(start, length);
    const QString tail = text.mid(start + length);
    const auto keeping = [&](qsizetype kept) { return head + withMiddleCut(span, kept) + tail; };
    if (span.isEmpty() || !fits(keeping(0), font, width, lines))
        return endCut(text, font, width, lines);
    return keeping(longestFitting(span.size() - 1, [&](qsizetype kept) { return fits(keeping(kept), font, width, lines); }));
}

QList<qreal> middlecut::shares(const QList<qreal> &wanted, qreal room)
{
    qreal total = 0;
    for (const qreal width : wanted)
        total += std::max<qreal>(0, width);
    room = std::max<qreal>(0, room);
    if (total <= room)
        return wanted;
    // The one width the wider texts are narrowed to: the narrower ones, whole, leave the rest to be
    // shared alike among those wider than a share.
    QList<qreal> ascending = wanted;
    std::sort(ascending.begin(), ascending.end());
    qreal left = room;
    qreal cap = 0;
    for (qsizetype i = 0; i < ascending.size(); ++i) {
        cap = left / qreal(ascending.size() - i);
        if (std::max<qreal>(0, ascending.at(i)) > cap)
            break;
        left -= std::max<qreal>(0, ascending.at(i));
    }
    cap = std::floor(cap);
    QList<qreal> out;
    out.reserve(wanted.size());
    for (const qreal width : wanted)
        out.append(std::min(std::max<qreal>(0, width), cap));
    return out;
}

QString TextCut::statusLine(const QString &text, const QFont &font, double width, int lines)
{
    if (const std::optional<statusline::Span> name = statusline::nameIn(text))
        return middlecut::spanCut(text, name->start, name->length, font, width, lines);
    return middlecut::endCut(text, font, width, lines);
}

QList<qreal> TextCut::shares(const QList<qreal> &wanted, qreal room)
{
    return middlecut::shares(wanted, room);
}

QString TextCut::end(const QString &text, const QFont &font, double width, int lines)
{
    return middlecut::endCut(text, font, width, lines);
}

QStringList TextCut::atSeparators(const QString &text, const QFont &font, double width)
{
    return middlecut::separatorLines(text, font, width);
}

bool TextCut::fitsAtSeparators(const QString &text, const QFont &font, double width)
{
    return middlecut::fitsAtSeparators(text, font, width);
}

QString TextCut::middle(const QString &text, const QFont &font, double width, int lines)
{
    return middlecut::cut(text, font, width, lines);
}
