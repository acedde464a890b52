#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// A pop-up (a tool tip, a menu, a sheet) read and made the first time it is wanted, then kept,
// rather than with the view that declares it: a screen declares many that most users never open,
// and each costs its file, the types it uses, its objects and bindings before the screen's first
// frame. The pop-up belongs to the item that declares this object, exactly as if declared there
// itself: it is placed over that item and takes its window's font and colours.
class LazyPopup : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The pop-up's file, resolved where it is named (Qt.resolvedUrl): a relative one would be taken
    // relative to the file that uses the type, not the one that names the file.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // Its initial properties (what it needs of the view that declares it).
    Q_PROPERTY(QVariantMap properties READ properties WRITE setProperties NOTIFY propertiesChanged)
    // Once true, the pop-up is made; it stays made when this turns false again.
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    // The pop-up, or null until it is first wanted.
    Q_PROPERTY(QObject *object READ object NOTIFY objectChanged)

public:
    using QObject::QObject;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QVariantMap properties() const { return m_properties; }
    void setProperties(const QVariantMap &properties);
    bool wanted() const { return m_wanted; }
    void setWanted(bool wanted);
    QObject *object() const { return m_object; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void sourceChanged();
    void propertiesChanged();
    void wantedChanged();
    void objectChanged();

private:
    void make();

    QUrl m_source;
    QVariantMap m_properties;
    QPointer<QObject> m_object;
    bool m_wanted = false;
    bool m_complete = false;
};
