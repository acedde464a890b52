#pragma once

#include "ui/shared/FocusRulesAttached.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The keyboard focus rules an item declares (`FocusRules.heirs`, `FocusRules.decisive`, ...): the
// part of the window's keyboard handling that a screen's QML writes. The window's KeyboardFocus
// reads them; a screen needs nothing of the window to declare them.
class FocusRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Items declare their focus rules; the window's KeyboardFocus follows them.")
    QML_ATTACHED(FocusRulesAttached)

public:
    static FocusRulesAttached *qmlAttachedProperties(QObject *object);
    // The rules `item` declared; null when it declared none.
    static const FocusRulesAttached *of(const QQuickItem *item);
};
