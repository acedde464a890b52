#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A clipping item that, while `wholeLines` is set, never cuts through a line of text at its bottom
// edge: its clip ends above the first line that would cross the edge, so a fixed, clipped view (the
// exported frames' viewports, which show the top of their content) ends between lines rather than on
// a line's cut half. The clip is worked out when the scene is drawn, from the placed texts; nothing
// else moves. Without `wholeLines` it clips like any item with `clip` set.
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
