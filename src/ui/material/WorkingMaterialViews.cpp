/*
 * Backs two QML views: a tree model built from a changed file's syntax-tree node maps, and a
 * painted item that draws an image captured for offscreen export. The model copies the maps into
 * owned Node objects, each knowing its parent and row, and hands their addresses to Qt as index
 * pointers. The root Node stands for the invalid index. The image item repaints when its model,
 * source or alignment changes and, while it has a model, whenever the matching capture signal
 * fires.
 */
#include "ui/material/WorkingMaterialViews.h"

#include "core/ShownText.h"
#include "session/HubModel.h"

#include <QPainter>

ASTOutlineModel::ASTOutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

ASTOutlineModel::~ASTOutlineModel() = default;

void ASTOutlineModel::build(Node &into, const QVariantList &nodes)
{
    for (const QVariant &value : nodes) {
        const QVariantMap map = value.toMap();
        // Nodes live behind unique_ptr, so their addresses stay fixed as a children vector grows,
        // keeping parent pointers and index pointers valid.
        auto node = std::make_unique<Node>();
        // A declaration named in the project's files, shown on one line with its controls shown.
        node->label = showntext::line(map.value(QStringLiteral("label")).toString());
        node->parent = &into;
        // The row is taken before the push, so it equals the node's position among its siblings.
        node->row = int(into.children.size());
        build(*node, map.value(QStringLiteral("children")).toList());
        into.children.push_back(std::move(node));
    }
}

void ASTOutlineModel::setNodes(const QVariantList &nodes)
{
    // An equal list skips the reset and the signal, leaving the view as it is.
    if (nodes == m_nodes)
        return;
    // The old nodes are freed only inside the reset, after views are told to drop every index
    // pointing at them.
    beginResetModel();
    m_nodes = nodes;
    m_root.children.clear();
    build(m_root, m_nodes);
    endResetModel();
    Q_EMIT nodesChanged();
}

const ASTOutlineModel::Node &ASTOutlineModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? *static_cast<const Node *>(index.internalPointer()) : m_root;
}

QModelIndex ASTOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node &node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node.children.size()))
        return {};
    return createIndex(row, column, node.children.at(row).get());
}

QModelIndex ASTOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Node *up = nodeOf(child).parent;
    // Top-level nodes hang from the root, which is the invalid index, so their parent is invalid
    // too.
    if (!up || up == &m_root)
        return {};
    return createIndex(up->row, 0, const_cast<Node *>(up));
}

int ASTOutlineModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent).children.size());
}

int ASTOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ASTOutlineModel::data(const QModelIndex &index, int role) const
{
    // Both roles give the label.
    if (!index.isValid() || (role != LabelRole && role != Qt::DisplayRole))
        return {};
    return nodeOf(index).label;
}

QHash<int, QByteArray> ASTOutlineModel::roleNames() const
{
    return {{LabelRole, QByteArrayLiteral("label")}, {Qt::DisplayRole, QByteArrayLiteral("display")}};
}

CapturedImage::CapturedImage(QQuickItem *parent) : QQuickPaintedItem(parent) {}

HubModel *CapturedImage::model() const
{
    return m_model;
}

void CapturedImage::setModel(HubModel *model)
{
    if (m_model == model)
        return;
    m_model = model;
    follow();
    Q_EMIT modelChanged();
}

void CapturedImage::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    follow();
    Q_EMIT sourceChanged();
}

void CapturedImage::setTopAligned(bool topAligned)
{
    if (m_topAligned == topAligned)
        return;
    m_topAligned = topAligned;
    update();
    Q_EMIT topAlignedChanged();
}

void CapturedImage::follow()
{
    // The previous connection is dropped first, so at most one capture signal triggers repaints.
    disconnect(m_connection);
    if (m_model) {
        // Any source other than browser follows the PDF capture.
        m_connection = m_source == QStringLiteral("browser")
                           ? connect(m_model, &HubModel::capturedBrowserChanged, this, [this] { update(); })
                           : connect(m_model, &HubModel::capturedPDFChanged, this, [this] { update(); });
    }
    update();
}

QImage CapturedImage::picture() const
{
    // QPointer clears itself when the model is destroyed, so a destroyed model gives an empty
    // image and nothing is painted.
    if (!m_model)
        return {};
    return m_source == QStringLiteral("browser") ? m_model->capturedBrowser() : m_model->capturedPDF();
}

QRectF CapturedImage::fitted(QSizeF image, QRectF bounds, bool topAligned)
{
    if (image.isEmpty() || bounds.isEmpty())
        return {};
    // Example: a 200x100 image in 100x100 bounds scales to 100x50 at x 0, with y 25 when centred
    // or 0 when top-aligned.
    const QSizeF size = image.scaled(bounds.size(), Qt::KeepAspectRatio);
    const qreal x = bounds.x() + (bounds.width() - size.width()) / 2;
    const qreal y = topAligned ? bounds.y() : bounds.y() + (bounds.height() - size.height()) / 2;
    return {QPointF(x, y), size};
}

void CapturedImage::paint(QPainter *painter)
{
    const QImage image = picture();
    // deviceIndependentSize divides by the image's device pixel ratio, so a high-density capture
    // is fitted at its logical size.
    const QRectF target = fitted(image.deviceIndependentSize(), QRectF(0, 0, width(), height()), m_topAligned);
    if (target.isEmpty())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
