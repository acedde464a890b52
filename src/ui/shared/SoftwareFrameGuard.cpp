#include "ui/shared/SoftwareFrameGuard.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <algorithm>
#include <vector>

namespace
{
// Every guard of the process, on the application's thread.
std::vector<SoftwareFrameGuard *> &guards()
{
    static std::vector<SoftwareFrameGuard *> all;
    return all;
}
} // namespace

SoftwareFrameGuard::SoftwareFrameGuard(QQuickItem *parent) : QQuickItem(parent)
{
    guards().push_back(this);
}

SoftwareFrameGuard::~SoftwareFrameGuard()
{
    std::erase(guards(), this);
}

void SoftwareFrameGuard::changedDuringFrame(const QQuickItem *item)
{
    for (SoftwareFrameGuard *guard : guards())
        if (guard->m_window && guard->m_window == item->window()) {
            guard->m_changedDuringFrame = true;
            guard->m_unchanged = false;
        }
}

void SoftwareFrameGuard::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange)
        follow(data.window);
    QQuickItem::itemChange(change, data);
}

void SoftwareFrameGuard::follow(QQuickWindow *window)
{
    disconnect(m_synced);
    m_window = nullptr;
    m_filteredWindow = nullptr;
    m_unchanged = false;
    if (!window || window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
        QCoreApplication::instance()->removeEventFilter(this);
        return;
    }
    m_window = window;
    m_filteredWindow = window;
    // On the window's thread, which the software scene graph draws on: the frame has taken what
    // its items held, polished, and from here on nothing is new.
    m_synced = connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            m_unchanged = !m_changedDuringFrame;
            m_changedDuringFrame = false;
        },
        Qt::DirectConnection);
    QCoreApplication::instance()->installEventFilter(this);
}

bool SoftwareFrameGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (m_filteredWindow && watched == m_filteredWindow) {
        // The update asked for while the last frame was polished: nothing to draw.
        if (event->type() == QEvent::UpdateRequest)
            return m_unchanged;
        // The timer that delivers an update request changes nothing.
        if (event->type() == QEvent::Timer)
            return false;
    }
    m_unchanged = false;
    return false;
}
