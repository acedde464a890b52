/*
 * Replaces the accessible element the browser engine registers for each drawing surface under a
 * view with a `NamedSurface`, which forwards every question to the view's own element except the
 * name, the role it copies once, and the focus state. `setView` ties the view's `childrenChanged`
 * to `nameSurfaces`, so surfaces made anew for a page are replaced too. `nameSurfaces` reads the
 * engine element's role, unregisters that element and registers the replacement. `setName` only
 * announces the change, because each `NamedSurface` reads the name from its `PageName` every time
 * it is asked.
 */
#include "ui/gates/PageName.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace
{
// The view's drawing surface as the engine presents it (everything asked of the view's element),
// named by the page's `PageName`.
class NamedSurface : public QAccessibleObject
{
public:
    // The view and the namer are held as `QPointer`s, so once either is destroyed the element
    // answers with no parent, no children and an empty name instead of reaching a deleted object.
    NamedSurface(QQuickItem *surface, QQuickItem *view, QAccessible::Role role, PageName *namer)
        : QAccessibleObject(surface), m_view(view), m_role(role), m_namer(namer)
    {}

    // Valid only while both the surface and the view's element are alive, so the element drops out
    // of the tree when the view goes.
    bool isValid() const override
    {
        QAccessibleInterface *view = viewElement();
        return QAccessibleObject::isValid() && view && view->isValid();
    }
    QWindow *window() const override { return surface()->window(); }
    QAccessibleInterface *parent() const override
    {
        QAccessibleInterface *view = viewElement();
        return view ? view->parent() : nullptr;
    }
    // Only the name is answered, read live from the namer; every other text comes back empty.
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name && m_namer ? m_namer->name() : QString();
    }
    QAccessible::Role role() const override { return m_role; }
    // The view's state, except that the surface is always focusable and reads as focused by its
    // own active focus, not the view's.
    QAccessible::State state() const override
    {
        QAccessibleInterface *view = viewElement();
        QAccessible::State state = view ? view->state() : QAccessible::State();
        state.focusable = true;
        state.focused = surface()->hasActiveFocus();
        return state;
    }
    // The surface's bounds mapped to the scene, with the top-left corner then mapped to the
    // screen; a surface with no window has an empty rect.
    QRect rect() const override
    {
        QQuickWindow *window = surface()->window();
        if (!window)
            return {};
        const QRectF scene = surface()->mapRectToScene(QRectF(0, 0, surface()->width(), surface()->height()));
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    QAccessibleInterface *focusChild() const override
    {
        QAccessibleInterface *view = viewElement();
        return view ? view->focusChild() : nullptr;
    }
    // The children, the focused child and child indexes are all the view element's, so the tree
    // below the surface reads as it did under the engine's element.
    int childCount() const override
    {
        QAccessibleInterface *view = viewElement();
        return view ? view->childCount() : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        QAccessibleInterface *view = viewElement();
        return view ? view->child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QAccessibleInterface *view = viewElement();
        return view ? view->indexOfChild(child) : -1;
    }

private:
    QQuickItem *surface() const { return static_cast<QQuickItem *>(object()); }
    QAccessibleInterface *viewElement() const
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }

    QPointer<QQuickItem> m_view;
    QAccessible::Role m_role;
    QPointer<PageName> m_namer;
};

bool isSurface(const QQuickItem *item)
{
    // Matched on the class name alone, by substring, so any child item whose class name contains
    // it is treated as a surface.
    return QByteArray(item->metaObject()->className()).contains("RenderWidgetHostViewQtDelegate");
}
} // namespace

void PageName::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    // Drops the old view's connections to this object, so its child changes stop triggering
    // renames here.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view)
        connect(m_view, &QQuickItem::childrenChanged, this, &PageName::nameSurfaces);
    // Names the surfaces the view already has, since `childrenChanged` reports only later changes.
    nameSurfaces();
    Q_EMIT viewChanged();
}

void PageName::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    // Only while accessibility is active; the replaced elements read the new name on their own, so
    // a `NameChanged` event for each surface is all that is sent.
    if (QAccessible::isActive())
        for (QQuickItem *surface : m_view ? m_view->childItems() : QList<QQuickItem *>())
            if (isSurface(surface)) {
                QAccessibleEvent renamed(surface, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&renamed);
            }
}

void PageName::nameSurfaces()
{
    if (!m_view)
        return;
    for (QQuickItem *surface : m_view->childItems()) {
        if (!isSurface(surface))
            continue;
        // The engine registers its element for the surface as it makes it; it is replaced by one
        // that reads the same but for the name. Asking for it again gives this one, which stays.
        QAccessibleInterface *engines = QAccessible::queryAccessibleInterface(surface);
        // Already replaced: registering again would discard the element that is in place.
        if (dynamic_cast<NamedSurface *>(engines))
            continue;
        // The engine element's role is kept; `Client` is used when the engine registered none for
        // this surface.
        const QAccessible::Role role = engines ? engines->role() : QAccessible::Client;
        // The engine's element is unregistered first, so the surface is left with just the one
        // registered below.
        if (engines)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(engines));
        QAccessible::registerAccessibleInterface(new NamedSurface(surface, m_view, role, this));
    }
}
