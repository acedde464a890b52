#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// webpages for QML: a view that makes a web page (LazyItem's `webPage`) loads its file, which starts
// the browser engine, once `ready`, and asks for what it waits for with prepare(). The window's
// thread never waits for it.
class WebPagesPreparation : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WebPages)
    QML_SINGLETON
    // Whether a page can be made; once true, true for good.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit WebPagesPreparation(QObject *parent = nullptr);

    bool ready() const { return m_ready; }
    // Starts settling what pages wait for, where it has not started; `ready` follows.
    Q_INVOKABLE void prepare();

Q_SIGNALS:
    void readyChanged();

private:
    bool m_ready;
    bool m_waiting = false;
};
