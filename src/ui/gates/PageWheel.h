#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// Where the mouse wheel goes over an input request's page: to the page while the page can scroll
// that way, else to the gates list around it. The browser engine takes every wheel over its page,
// also one it cannot scroll with, and the list under the pointer seemed stuck.
// `PageWheel { page: browser.view; list: row.view }`: `page` is a web view (its `scrollPosition` and
// `contentsSize`), `list` the Flickable that scrolls the page's row.
class PageWheel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)

public:
    using QObject::QObject;
    ~PageWheel() override;

    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page);
    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);

    // Whether a wheel turned by `delta` (y above 0 towards the page's top, as Qt gives it) scrolls a
    // page shown at `position` of its `contents` in a view of `view`: a wheel mostly sideways always
    // goes to the page; an upward one while the page is below its top, a downward one while its
    // bottom is below the view's.
    static bool pageTakes(QPointF delta, QPointF position, QSizeF contents, QSizeF view);

Q_SIGNALS:
    void pageChanged();
    void listChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();

    QPointer<QQuickItem> m_page;
    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowConnection;
};
