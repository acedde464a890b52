/*
 * Holds the keyboard focus rules one item declares, and passes a pop-up's dialog name to its
 * accessible item. Heirs are kept as guarded pointers, so an heir destroyed later drops out of
 * `heirItems` rather than dangling. Each append or clear through the QML list emits
 * `heirsChanged`. Each setter returns early on an unchanged value, so no signal fires for it. For
 * a pop-up owner, `nameDialog` writes `dialogName` both when the name is set and each time the
 * pop-up is about to show.
 */
#include "ui/shared/FocusRulesAttached.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

FocusRulesAttached::FocusRulesAttached(QObject *owner) : QObject(owner)
{
    // A pop-up's item is made anew by nothing but the pop-up; it is named each time it shows.
    if (owner && owner->inherits("QQuickPopup"))
        connect(owner, SIGNAL(aboutToShow()), this, SLOT(nameDialog()));
}

QQmlListProperty<QQuickItem> FocusRulesAttached::heirs()
{
    using List = QQmlListProperty<QQuickItem>;
    // Only the append, count, at and clear handlers are given; each reaches `m_heirs` through
    // `list->data` and this object through `list->object`.
    return List(
        this, &m_heirs,
        [](List *list, QQuickItem *item) {
            static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->emplace_back(item);
            Q_EMIT static_cast<FocusRulesAttached *>(list->object)->heirsChanged();
        },
        [](List *list) { return qsizetype(static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->size()); },
        [](List *list, qsizetype index) -> QQuickItem * {
            // A destroyed heir comes back as null; an index out of range throws std::out_of_range.
            return static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->at(size_t(index));
        },
        [](List *list) {
            static_cast<std::vector<QPointer<QQuickItem>> *>(list->data)->clear();
            Q_EMIT static_cast<FocusRulesAttached *>(list->object)->heirsChanged();
        });
}

QList<QQuickItem *> FocusRulesAttached::heirItems() const
{
    QList<QQuickItem *> items;
    for (const QPointer<QQuickItem> &heir : m_heirs)
        if (heir)
            items.append(heir);
    return items;
}

void FocusRulesAttached::setSubmits(QQuickItem *button)
{
    if (button == m_submits)
        return;
    m_submits = button;
    Q_EMIT submitsChanged();
}

void FocusRulesAttached::setDialogName(const QString &name)
{
    if (name == m_dialogName)
        return;
    m_dialogName = name;
    // The name is written before the signal, so the pop-up item already carries it when listeners
    // hear of the change.
    nameDialog();
    Q_EMIT dialogNameChanged();
}

void FocusRulesAttached::setStops(QObject *stops)
{
    if (stops == m_stops)
        return;
    m_stops = stops;
    Q_EMIT stopsChanged();
}

void FocusRulesAttached::nameDialog()
{
    QObject *popup = parent();
    // Any owner that is not a pop-up keeps the name but has no item it is written to.
    if (!popup || !popup->inherits("QQuickPopup"))
        return;
    QQuickItem *popupItem = nullptr;
    // When several children match, the last one found is named.
    for (QObject *child : popup->children())
        if (child->inherits("QQuickPopupItem"))
            popupItem = static_cast<QQuickItem *>(child);
    // The name is written through the pop-up's own imports, where Accessible is known.
    if (QQmlContext *context = qmlContext(popup); popupItem && context)
        QQmlProperty(popupItem, QStringLiteral("Accessible.name"), context).write(m_dialogName);
}
