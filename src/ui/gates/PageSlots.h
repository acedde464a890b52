#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Which input requests' pages are alive. Every page runs in a browser engine process of its own,
// so however many requests wait, at most `limit` pages live at once. A request's page starts when
// its row comes on screen and a place is free, or takes the place of a page whose row has left the
// screen, the one used longest ago first; the page of a row that scrolled away stays until its
// place is wanted or the row is gone. A row on screen that finds every place held by rows on screen
// waits, and offers to open its page, which then takes the place used longest ago.
class PageSlots : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    // The requests whose pages are alive, the one used longest ago first.
    Q_PROPERTY(QStringList holders READ holders NOTIFY holdersChanged)

public:
    static constexpr int kDefaultLimit = 4;

    using QObject::QObject;

    int limit() const { return m_limit; }
    void setLimit(int limit);
    const QStringList &holders() const { return m_holders; }

    // The row of `key` came on screen, or left it.
    Q_INVOKABLE void show(const QString &key, bool onScreen);
    // The user asked for the page of `key`.
    Q_INVOKABLE void open(const QString &key);
    // The row of `key` is gone.
    Q_INVOKABLE void release(const QString &key);

Q_SIGNALS:
    void limitChanged();
    void holdersChanged();

private:
    // Places for the rows on screen without a page, in the order they came on screen.
    void grant();
    void setHolders(QStringList holders);

    int m_limit = kDefaultLimit;
    QStringList m_holders;  // the one used longest ago first
    QStringList m_onScreen; // in the order they came on screen
};
