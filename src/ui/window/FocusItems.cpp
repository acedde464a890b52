#include "ui/window/FocusItems.h"

namespace focusitems
{
QRectF box(const QQuickItem *item)
{
    return QRectF(0, 0, item->width(), item->height());
}

QQuickItem *popupItemOf(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem"))
            return up;
    return nullptr;
}

// A menu (or a combo box's list) moves the focus among its own entries.
bool isMenu(const QQuickItem *popupItem)
{
    const QObject *popup = popupItem ? popupItem->parent() : nullptr;
    return popup && (popup->inherits("QQuickMenu") || (popup->parent() && popup->parent()->inherits("QQuickComboBox")));
}

bool isScrolledContent(const QQuickItem *item)
{
    const QQuickItem *area = item->parentItem();
    return area && area->inherits("QQuickFlickable") && area->property("contentItem").value<QQuickItem *>() == item;
}

QQuickItem *areaOf(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

Holder holderOf(const QQuickWindow *window, QQuickItem *item, const QQuickItem *placed)
{
    if (!item || item == window->contentItem())
        return Holder::nothing;
    if (QQuickItem *popup = popupItemOf(item)) {
        if (!popup->isVisible())
            return Holder::nothing;
        return item == popup ? Holder::popup : Holder::control;
    }
    if (!item->isVisible())
        return Holder::nothing;
    // What this object put the focus on may hand it on inside itself (a loaded page, a focus scope).
    if (item->activeFocusOnTab() || item == placed || (placed && placed->isAncestorOf(item)) ||
        item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
        return Holder::control;
    return Holder::nothing;
}
} // namespace focusitems
