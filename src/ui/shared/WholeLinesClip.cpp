#include "ui/shared/WholeLinesClip.h"

#include <algorithm>
#include <cmath>

namespace
{
// Half a point: a line that reaches no further past the edge than rounding is whole.
constexpr qreal kTolerance = 0.5;

// Where `text`, placed at `lines` in the area, is cut above `edge`: at its top, or at the top of its
// line that crosses the edge (its lines are of one height, a plain text's of one font). None (the
// edge) where that line starts at the area's top: a line higher than the area is shown as it is.
qreal textCut(const QQuickItem *text, const QRectF &lines, qreal edge, wholelines::Cut how)
{
    if (how == wholelines::Cut::WholeTexts)
        return lines.top();
    const int count = text->property("lineCount").toInt();
    const qreal height = text->property("contentHeight").toReal();
    if (count <= 1 || height <= 0)
        return lines.top() > 0 ? lines.top() : edge;
    const qreal line = height / count;
    const qreal top = lines.top() + std::floor((edge - lines.top()) / line) * line;
    return top > 0 ? top : edge;
}

// `item` lies at `origin` in the area: the items under an area are placed, never scaled or turned, so
// a child's place is its parent's and its own position added up (mapping every item to the area went
// through the whole chain of its ancestors, and the area measures once a frame).
qreal cutAbove(const QQuickItem *item, QPointF origin, qreal edge, wholelines::Cut how, bool areaChild)
{
    qreal cut = edge;
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        const QPointF at = origin + child->position();
        const QRectF box(at, child->size());
        // A scrolling area's content holds its rows where the area scrolled them, not within its own
        // box: a list whose rows above were estimated anew has its origin, and its rows, above the
        // box's top (the list then read as lying below the edge, and a line was cut at it).
        const auto scrolledContent = [child] {
            const QQuickItem *area = child->parentItem();
            return area && area->inherits("QQuickFlickable");
        };
        if (box.top() >= edge && !scrolledContent())
            continue;
        // Lines: an item wholly above the edge holds its texts there too, unless it is the area's own
        // clipping view (a list as high as the lines it shows, whose rows go on below it); only the
        // rows at the edge are read.
        if (how == wholelines::Cut::Lines && box.bottom() <= edge && !(areaChild && child->clip()) &&
            !scrolledContent())
            continue;
        // A row read as one (a journal entry's headline and detail) goes whole or not at all.
        if (how == wholelines::Cut::Lines && box.bottom() > edge + kTolerance && box.top() > 0 &&
            child->property("keptWhole").toBool()) {
            cut = std::min(cut, box.top());
            continue;
        }
        if (child->inherits("QQuickText") || child->inherits("QQuickTextEdit")) {
            const QRectF lines = child->boundingRect().translated(at);
            if (lines.top() < edge && lines.bottom() > edge + kTolerance)
                cut = std::min(cut, textCut(child, lines, edge, how));
        }
        cut = std::min(cut, cutAbove(child, at, edge, how, false));
    }
    return cut;
}
} // namespace

qreal wholelines::cutAbove(const QQuickItem *area, qreal edge, Cut how)
{
    return std::max(qreal(0), ::cutAbove(area, QPointF(0, 0), edge, how, true));
}

WholeLinesClip::WholeLinesClip(QQuickItem *parent) : QQuickItem(parent)
{
    setClip(true);
}

void WholeLinesClip::setWholeLines(bool whole)
{
    if (m_wholeLines == whole)
        return;
    m_wholeLines = whole;
    // The clip is asked for again when the item is next drawn.
    setClip(false);
    setClip(true);
    Q_EMIT wholeLinesChanged();
}

QRectF WholeLinesClip::clipRect() const
{
    const QRectF all(0, 0, width(), height());
    if (!m_wholeLines)
        return all;
    return QRectF(0, 0, width(), wholelines::cutAbove(this, height()));
}
