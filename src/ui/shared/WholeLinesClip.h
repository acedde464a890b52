#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A clipping item that, while `wholeLines` is set, never cuts through a line of text at its bottom
// edge: its clip ends above the first line that would cross the edge, so a fixed, clipped view (the
// exported frames' viewports, which show the top of their content) ends between lines rather than on
// a line's cut half. The clip is worked out when the scene is drawn, from the placed texts; nothing
// else moves. Without `wholeLines` it clips like any item with `clip` set.
namespace wholelines
{
// How a text that crosses the edge is cut. WholeTexts: it is left out whole (an exported frame's
// viewport shows whole paragraphs). Lines: only its line that crosses the edge is left out (a
// scrolled list keeps every line above its edge), unless it lies in an item whose `keptWhole`
// property is set, which is left out whole; and only the items that reach the edge (and the area's
// own clipping view) are looked into, a row wholly above the edge holding its texts there too.
enum class Cut
{
    WholeTexts,
    Lines,
};

// The top of the highest text (or line) under `area` that crosses `edge` (in `area`'s
// coordinates), or `edge` when none does: where a clip ends so that no line is cut through.
qreal cutAbove(const QQuickItem *area, qreal edge, Cut cut = Cut::WholeTexts);
} // namespace wholelines

class WholeLinesClip : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool wholeLines READ wholeLines WRITE setWholeLines NOTIFY wholeLinesChanged)

public:
    explicit WholeLinesClip(QQuickItem *parent = nullptr);

    bool wholeLines() const { return m_wholeLines; }
    void setWholeLines(bool whole);

    QRectF clipRect() const override;

Q_SIGNALS:
    void wholeLinesChanged();

private:
    bool m_wholeLines = false;
};
