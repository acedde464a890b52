#pragma once

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// An area whose scrolling content shows whole lines at its bottom edge: `shownHeight` is the
// area's height less the part of any line of text that would cross its bottom edge, so the view
// inside, as high as `shownHeight` and clipping, ends between two lines at every scroll position
// instead of showing a sliver of the next one. It is worked out from the placed texts once a frame
// has been laid out (after the window's polish), only for the items that reach the edge; nothing
// else moves, and a view that scrolls keeps its whole scroll range.
class WholeLinesArea : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal shownHeight READ shownHeight NOTIFY shownHeightChanged)

public:
    explicit WholeLinesArea(QQuickItem *parent = nullptr);

    qreal shownHeight() const { return m_shownHeight; }

Q_SIGNALS:
    void shownHeightChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void follow(QQuickWindow *window);
    void measure();

    qreal m_shownHeight = 0;
    QMetaObject::Connection m_frames;
};
