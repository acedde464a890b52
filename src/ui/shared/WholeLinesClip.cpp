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

qreal cutAbove(const QQuickItem *area, const QQuickItem *item, qreal edge, wholelines::Cut how)
{
    qreal cut = edge;
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        const QRectF box = child->mapRectToItem(area, QRectF(0, 0, child->width(), child->height()));
        if (box.top() >= edge)
            continue;
        if (child->inherits("QQuickText") || child->inherits("QQuickTextEdit")) {
            const QRectF lines = child->mapRectToItem(area, child->boundingRect());
            if (lines.top() < edge && lines.bottom() > edge + kTolerance)
                cut = std::min(cut, textCut(child, lines, edge, how));
        }
        cut = std::min(cut, cutAbove(area, child, edge, how));
    }
    return cut;
}
} // namespace

qreal wholelines::cutAbove(const QQuickItem *area, qreal edge, Cut how)
{
    return std::max(qreal(0), ::cutAbove(area, area, edge, how));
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
