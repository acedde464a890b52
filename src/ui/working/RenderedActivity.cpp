/*
 * Draws the model's pre-rendered activity image stretched over the item and clipped to a rounded
 * rectangle. The item repaints when its model, its radius or the model's image changes.
 */
#include "ui/working/RenderedActivity.h"

#include "session/HubModel.h"

#include <QPainter>
#include <QPainterPath>

RenderedActivity::RenderedActivity(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

HubModel *RenderedActivity::model() const
{
    return m_model;
}

void RenderedActivity::setModel(HubModel *model)
{
    if (m_model == model)
        return;
    // The old connection is dropped first, so the previous model's image changes no longer repaint
    // this item.
    disconnect(m_imageChanged);
    m_model = model;
    // Without a model there is no connection, and `paint` draws nothing.
    if (model)
        m_imageChanged = connect(model, &HubModel::renderedActivityChanged, this, [this] { update(); });
    update();
    Q_EMIT modelChanged();
}

void RenderedActivity::setRadius(qreal radius)
{
    // A radius nearly equal to the current one changes nothing.
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void RenderedActivity::paint(QPainter *painter)
{
    // With no model or a null image nothing is painted, and the item stays transparent.
    if (!m_model || m_model->renderedActivity().isNull())
        return;
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_radius, m_radius);
    // Smooth scaling, because the image is stretched to the item's size.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(bounds, m_model->renderedActivity());
}
