/*
 * Follows the pointer over a list view through an event filter on the list's window, keeping the
 * row under it and refusing presses on a decisive control of a row that just slid under a still
 * pointer. Window events feed pointerAt and pressed, and after each frame's animations
 * frameLaidOut samples what lies under the pointer into a PointerWatch, or rebases it when
 * ScrollFrames reports scrolling. Model signals and the wheel only raise flags the next frame
 * consumes. Each press restarts a single-shot timer of the double-click interval, and settled
 * turns true when it fires.
 */
#include "ui/gates/GatesPointer.h"

#include "ui/shared/FocusRules.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

#include <utility>

// The clock runs from construction and times the watch's samples; the timer is single-shot, so
// settled turns true once per last press.
GatesPointer::GatesPointer(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { setSettled(true); });
}

GatesPointer::~GatesPointer()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

// modelChanged is connected by name because it belongs to the QML list type, not to QQuickItem.
// Model and window are re-watched at once, since a new list may already have both.
void GatesPointer::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    disconnect(m_windowConnection);
    if (m_list)
        disconnect(m_list, SIGNAL(modelChanged()), this, SLOT(watchModel()));
    m_list = list;
    if (list) {
        m_windowConnection = connect(list, &QQuickItem::windowChanged, this, &GatesPointer::watchWindow);
        connect(list, SIGNAL(modelChanged()), this, SLOT(watchModel()));
    }
    watchModel();
    watchWindow();
    Q_EMIT listChanged();
}

// Positions taken in another window mean nothing here, so a change of window forgets the pointer,
// resets the watch and reports no row.
void GatesPointer::watchWindow()
{
    QQuickWindow *window = m_list ? m_list->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_frameConnection);
    m_window = window;
    m_pointer.reset();
    m_watch.rebase({}, 0);
    setRow(-1);
    if (!window)
        return;
    // The window sees the pointer before any item: a button takes its press, a page its moves.
    window->installEventFilter(this);
    // Once the frame's layouts are done, before it is drawn: what the user will see under the pointer.
    m_frameConnection = connect(window, &QQuickWindow::afterAnimating, this, &GatesPointer::frameLaidOut);
}

// Marks the rows changed even without a model, so the next frame counts it. Only a
// QAbstractItemModel is followed, each row-changing signal raising the flag that frameLaidOut
// clears.
void GatesPointer::watchModel()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_rowsChanged = true;
    const auto *rows =
        m_list ? qobject_cast<const QAbstractItemModel *>(m_list->property("model").value<QObject *>()) : nullptr;
    if (!rows)
        return;
    const auto changed = [this] { m_rowsChanged = true; };
    m_modelConnections = {connect(rows, &QAbstractItemModel::rowsInserted, this, changed),
                          connect(rows, &QAbstractItemModel::rowsRemoved, this, changed),
                          connect(rows, &QAbstractItemModel::rowsMoved, this, changed),
                          connect(rows, &QAbstractItemModel::dataChanged, this, changed),
                          connect(rows, &QAbstractItemModel::layoutChanged, this, changed),
                          connect(rows, &QAbstractItemModel::modelReset, this, changed)};
}

// The index is set to -1 first, so it stays -1 wherever null comes back. The point is mapped into
// the content item because the list's itemAt and indexAt take its coordinates.
QQuickItem *GatesPointer::rowAt(QQuickItem *list, QPointF point, int *index)
{
    if (index)
        *index = -1;
    if (!list || !list->isVisible() || !QRectF(QPointF(), list->size()).contains(list->mapFromScene(point)))
        return nullptr;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    if (!content)
        return nullptr;
    const QPointF at = content->mapFromScene(point);
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, at.x()),
                              Q_ARG(qreal, at.y()));
    if (row && index)
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, *index), Q_ARG(qreal, at.x()),
                                  Q_ARG(qreal, at.y()));
    return row;
}

// index must not be null. Off the rows the result carries the position alone; on a row, its object
// name as key, its top in the window and its height.
PointerWatch::Under GatesPointer::underPointer(int *index) const
{
    *index = -1;
    PointerWatch::Under under;
    if (!m_pointer)
        return under;
    under.at = *m_pointer;
    if (const QQuickItem *row = rowAt(m_list, *m_pointer, index)) {
        under.key = row->objectName();
        under.top = row->mapToScene(QPointF()).y();
        under.height = row->height();
    }
    return under;
}

// Both flags are taken and cleared, so a wheel turn or a rows change counts for one frame. A
// scrolled frame rebases the watch; otherwise sampling at the clock's time is how a row arriving
// under a still pointer gets timed.
void GatesPointer::frameLaidOut()
{
    int index = -1;
    const PointerWatch::Under under = underPointer(&index);
    // The wheel or a drag moved the list, its flick goes on, or it settles where they took it: it shows
    // what the user scrolled to.
    ScrollFrames::Frame frame{std::exchange(m_scrolled, false), false, std::exchange(m_rowsChanged, false)};
    if (m_list) {
        frame.moving = m_list->property("moving").toBool();
        frame.contentY = m_list->property("contentY").toReal();
        frame.originY = m_list->property("originY").toReal();
    }
    if (m_scrollFrames.scrolled(frame))
        m_watch.rebase(under, 0);
    else
        m_watch.sample(under, m_clock.elapsed());
    setRow(index);
}

// A real move rebases the watch with the desktop's drag start distance; an event at the same
// point, such as a release where the press was, only samples.
void GatesPointer::pointerAt(QPointF at)
{
    const bool moved = !m_pointer || *m_pointer != at;
    m_pointer = at;
    int index = -1;
    const PointerWatch::Under under = underPointer(&index);
    if (moved)
        m_watch.rebase(under, QGuiApplication::styleHints()->startDragDistance());
    else
        m_watch.sample(under, m_clock.elapsed());
    setRow(index);
}

void GatesPointer::pointerLeft()
{
    m_pointer.reset();
    m_watch.rebase({}, 0);
    setRow(-1);
}

namespace
{
// Whether the press at `at` (in the window) lands on a decisive control of `row` that takes it.
bool onDecisiveControl(QQuickItem *row, QPointF at)
{
    for (QQuickItem *item = row; item;) {
        if (const FocusRulesAttached *rules = FocusRules::of(item);
            rules && rules->decisive() && item->isEnabled() && item->isVisible())
            return true;
        const QPointF local = item->mapFromScene(at);
        item = item->childAt(local.x(), local.y());
    }
    return false;
}
} // namespace

// Every press, refused or not, records its key and height for pressedHeight and restarts the
// settle timer, a negative interval counting as 0.
bool GatesPointer::pressed(QPointF at)
{
    pointerAt(at);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const PointerWatch::Under &under = m_watch.under();
    QQuickItem *row = rowAt(m_list, at);
    const bool refused =
        row && onDecisiveControl(row, at) && m_watch.refusesPress(under.key, m_clock.elapsed(), interval);
    m_press = {under.key, under.height, refused};
    setSettled(false);
    m_settle.start(std::max(interval, 0));
    if (refused)
        Q_EMIT pressRefused(under.key);
    return refused;
}

qreal GatesPointer::pressedHeight(const QString &key) const
{
    return m_press.key == key ? m_press.height : 0;
}

// Only a refused press, or the double-click event after it, is stopped; every other event goes on
// to the items.
bool GatesPointer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        pointerAt(static_cast<QMouseEvent *>(event)->scenePosition());
        break;
    case QEvent::Enter:
        pointerAt(static_cast<QEnterEvent *>(event)->scenePosition());
        break;
    case QEvent::MouseButtonPress:
        return pressed(static_cast<QMouseEvent *>(event)->scenePosition());
    case QEvent::MouseButtonDblClick:
        // The second press of a double click comes as a press, then as this: taken with the press.
        return m_press.refused;
    case QEvent::MouseButtonRelease:
        pointerAt(static_cast<QMouseEvent *>(event)->scenePosition());
        break;
    case QEvent::Wheel:
        pointerAt(static_cast<QWheelEvent *>(event)->scenePosition());
        m_scrolled = true;
        break;
    case QEvent::Leave:
        pointerLeft();
        break;
    default:
        break;
    }
    return false;
}

void GatesPointer::setRow(int row)
{
    if (m_row == row)
        return;
    m_row = row;
    Q_EMIT rowChanged();
}

void GatesPointer::setSettled(bool settled)
{
    if (m_settled == settled)
        return;
    m_settled = settled;
    Q_EMIT settledChanged();
}
