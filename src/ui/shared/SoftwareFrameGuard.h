#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// One frame per change on the software scene graph. Its render loop (Qt 6.4) takes every update an
// item asks for while a frame is polished as a request for the next frame: the columns, layouts and
// lists that move their children in the polish ask for one, and each change drew two frames, the
// second a few milliseconds after the first with nothing left to draw (the frame under way syncs
// what the polish moved). Qt's other render loops drop such requests; this item, put in a window's
// view, drops the frame they bring where nothing could have changed since the last frame took the
// items: no event reached the window's thread since that frame's sync, and nothing marked a change
// made within the frame (changedDuringFrame). Every change to an item comes from an event (input,
// a timer, an animation's tick, a posted call, a socket's data) or from code the frame itself runs
// after the polish, which says so. Windows on another scene graph are left alone.
class SoftwareFrameGuard : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SoftwareFrameGuard(QQuickItem *parent = nullptr);
    ~SoftwareFrameGuard() override;

    // Code that changes the items of `item`'s window while a frame is prepared, outside any event
    // (at the frame's afterAnimating), says so: the frame after it is drawn whatever came between.
    static void changedDuringFrame(const QQuickItem *item);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QQuickWindow *window);

    QPointer<QQuickWindow> m_window;
    // The same window as an object, for the application's event filter: a window being destroyed
    // still sends events while it is no longer a QQuickWindow.
    QPointer<QObject> m_filteredWindow;
    QMetaObject::Connection m_synced;
    // Nothing reached the window's thread since the last frame took the items.
    bool m_unchanged = false;
    bool m_changedDuringFrame = false;
};
