#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A notice a screen reader speaks while the focus stays where it is: declared with the
// notification role and its text as its name,
//     ScreenReaderNotice { id: notice; Accessible.role: Accessible.Notification; Accessible.name: notice.text }
// it is shown anew to the accessibility bridge with each notice, which a screen reader speaks as it
// speaks the desktop's notifications. It draws nothing.
class ScreenReaderNotice : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit ScreenReaderNotice(QQuickItem *parent = nullptr);

    const QString &text() const { return m_text; }
    Q_INVOKABLE void announce(const QString &text);

Q_SIGNALS:
    void textChanged();

private Q_SLOTS:
    void show();

private:
    QString m_text;
};
