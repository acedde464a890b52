#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The system clipboard for QML, which has none of its own but a text field's selection:
// `onClicked: Clipboard.copy(view.text)`.
class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Puts `text` on the clipboard as plain text, as it stands.
    Q_INVOKABLE static void copy(const QString &text);
};
