/*
 * Creates an item's attached focus rules on demand; `of` only looks them up, never creating any.
 */
#include "ui/shared/FocusRules.h"

#include <QQmlEngine>

FocusRulesAttached *FocusRules::qmlAttachedProperties(QObject *object)
{
    return new FocusRulesAttached(object);
}

const FocusRulesAttached *FocusRules::of(const QQuickItem *item)
{
    return item ? qobject_cast<FocusRulesAttached *>(qmlAttachedPropertiesObject<FocusRules>(item, false)) : nullptr;
}
