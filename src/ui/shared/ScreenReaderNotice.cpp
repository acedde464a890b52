#include "ui/shared/ScreenReaderNotice.h"

#include <QAccessible>

ScreenReaderNotice::ScreenReaderNotice(QQuickItem *parent) : QQuickItem(parent) {}

void ScreenReaderNotice::announce(const QString &text)
{
    if (text.isEmpty())
        return;
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    // Once its name has followed the text; the same notice again is spoken again.
    QMetaObject::invokeMethod(this, &ScreenReaderNotice::show, Qt::QueuedConnection);
}

void ScreenReaderNotice::show()
{
    if (!QAccessible::isActive() || !window() || !isVisible())
        return;
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
