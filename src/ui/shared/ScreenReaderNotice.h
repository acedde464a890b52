#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// A notice a screen reader speaks while the focus stays where it is: declared with the
// notification role and its text as its name,
//     ScreenReaderNotice { id: notice; Accessible.role: Accessible.Notification; Accessible.name: notice.text }
// it is shown anew to the accessibility bridge with each notice, which a screen reader speaks as it
// speaks the desktop's notifications. It draws nothing.
// Politely: each notice keeps its text for a moment after it is shown, so that a reader that asks
// for the text after the event (as the bridge's readers do) reads that notice and not the next one;
// what is announced meanwhile waits and is told together, in order, none of it lost, and the same
// sentence announced again is told again.
class ScreenReaderNotice : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // How long a notice keeps its text before the next one is shown.
    static constexpr int kHoldMs = 500;

    explicit ScreenReaderNotice(QQuickItem *parent = nullptr);

    const QString &text() const { return m_text; }
    Q_INVOKABLE void announce(const QString &text);

    // Sentences told as one notice: each ends with its own stop (a full stop added where it has
    // none), one space between them.
    static QString joined(const QStringList &sentences);

Q_SIGNALS:
    void textChanged();

private:
    void show();

    QString m_text;
    QStringList m_waiting; // announced, not shown yet
    bool m_scheduled = false;
    QElapsedTimer m_shown; // since the last notice was shown
};
