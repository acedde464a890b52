#include "ui/shared/WholeLinesArea.h"

#include "ui/shared/SoftwareFrameGuard.h"
#include "ui/shared/WholeLinesClip.h"

#include <QQuickWindow>

WholeLinesArea::WholeLinesArea(QQuickItem *parent) : QQuickItem(parent) {}

void WholeLinesArea::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange)
        follow(data.window);
    QQuickItem::itemChange(change, data);
}

void WholeLinesArea::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    measure();
}

void WholeLinesArea::follow(QQuickWindow *window)
{
    disconnect(m_frames);
    // Once a frame's items are polished (laid out) and before they are drawn: the content may have
    // scrolled, or a row grown, without this item hearing of it.
    if (window)
        m_frames = connect(window, &QQuickWindow::afterAnimating, this, &WholeLinesArea::measure);
}

void WholeLinesArea::measure()
{
    // Cut above one line, the edge may cross another beside it, which starts higher.
    qreal shown = height();
    for (qreal edge = shown + 1; shown < edge;) {
        edge = shown;
        shown = wholelines::cutAbove(this, edge, wholelines::Cut::Lines);
    }
    if (qFuzzyCompare(shown + 1, m_shownHeight + 1))
        return;
    m_shownHeight = shown;
    Q_EMIT shownHeightChanged();
    // Measured after the polish, the change may need another (the layouts around the views).
    SoftwareFrameGuard::changedDuringFrame(this);
}
