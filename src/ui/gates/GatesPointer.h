#pragma once

#include "ui/gates/PointerWatch.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickWindow;

// The pointer over the gates list, for the section's presenter: which row it rests on, whether the
// desktop's double-click interval has passed since the last press, and the presses it refuses. A
// press on a decisive control (`FocusRules.decisive`: Approve, Decline, Respond) of a row that came
// under the still pointer within that interval before it (`PointerWatch`) is taken here and goes no
// further: no button sees it, and `pressRefused` says so. The interval is read from
// `QStyleHints::mouseDoubleClickInterval` at each press, so a change of the desktop's setting holds
// from the next press. `GatesPointer { list: gatesList }`.
class GatesPointer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The gates list (a ListView whose rows are named by their keys).
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)
    // The list's row under the pointer, or -1 while the pointer is off the list's rows.
    Q_PROPERTY(int row READ row NOTIFY rowChanged)
    // No press came within the double-click interval: a second press would be one of its own.
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)

public:
    explicit GatesPointer(QObject *parent = nullptr);
    ~GatesPointer() override;

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    int row() const { return m_row; }
    bool settled() const { return m_settled; }

    // The height of row `key` when the pointer pressed on it last; 0 when the last press was elsewhere.
    qreal pressedHeight(const QString &key) const;

    // The row of `list` (a ListView) under `point` of the window, and its index; null where the point
    // is off the list's visible part or off its rows.
    static QQuickItem *rowAt(QQuickItem *list, QPointF point, int *index = nullptr);

Q_SIGNALS:
    void listChanged();
    void rowChanged();
    void settledChanged();
    // A press on a decisive control of row `key` was refused: the row had just come under the pointer.
    void pressRefused(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // Follows the changes of the list's rows, which are the platform's (or the view's) doing.
    void watchModel();

private:
    void watchWindow();
    // What lies under the pointer now, and its row's index.
    PointerWatch::Under underPointer(int *index) const;
    // Follows the list once a frame's animations and layouts are done: what moved under the still
    // pointer since the last frame moved with the list.
    void frameLaidOut();
    void setRow(int row);
    void setSettled(bool settled);
    void pointerAt(QPointF at);
    void pointerLeft();
    // Takes the press when it is refused.
    bool pressed(QPointF at);

    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_frameConnection;
    QList<QMetaObject::Connection> m_modelConnections;
    PointerWatch m_watch;
    ScrollFrames m_scrollFrames;
    std::optional<QPointF> m_pointer; // in the window, while it is over the window
    // The wheel turned: the next frame shows the list where the user scrolled it.
    bool m_scrolled = false;
    // The list's rows changed since the last frame.
    bool m_rowsChanged = false;
    int m_row = -1;
    bool m_settled = true;
    QTimer m_settle;
    QElapsedTimer m_clock;
    struct Press
    {
        QString key;
        qreal height = 0;
        bool refused = false;
    };
    Press m_press;
};
