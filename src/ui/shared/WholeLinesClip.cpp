#include "ui/shared/WholeLinesClip.h"

#include <algorithm>

namespace
{
// Half a point: a line that reaches no further past the edge than rounding is whole.
constexpr qreal kTolerance = 0.5;

// The top of the highest shown text line under `item` that crosses `edge`, or `edge`.
qreal cutAbove(const QQuickItem *clip, const QQuickItem *item, qreal edge)
{
    qreal cut = edge;
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        const QRectF box = child->mapRectToItem(clip, QRectF(0, 0, child->width(), child->height()));
        if (box.top() >= edge)
            continue;
        if (child->inherits("QQuickText") || child->inherits("QQuickTextEdit")) {
            const QRectF lines = child->mapRectToItem(clip, child->boundingRect());
            if (lines.top() < edge && lines.bottom() > edge + kTolerance)
                cut = std::min(cut, lines.top());
        }
        cut = std::min(cut, cutAbove(clip, child, edge));
    }
    return cut;
}
} // namespace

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
    return QRectF(0, 0, width(), std::max(qreal(0), cutAbove(this, this, height())));
}
