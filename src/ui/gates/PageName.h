#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The name a screen reader gives a web page's view while the focus is in it. The browser engine's
// view reads as an element without a name, and the page itself only by its own title, which an
// agent's page may not have: a request's page then took the focus as an unnamed document. Here the
// element of the view's drawing surface, where the focus goes, is the engine's own but for its name,
// `name` (the request's message), and its focused state. `PageName { view: view; name: title }`.
class PageName : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    using QObject::QObject;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    const QString &name() const { return m_name; }
    void setName(const QString &name);

Q_SIGNALS:
    void viewChanged();
    void nameChanged();

private Q_SLOTS:
    // The view's items changed (its surface made anew for a page): each surface is named.
    void nameSurfaces();

private:
    QPointer<QQuickItem> m_view;
    QString m_name;
};
