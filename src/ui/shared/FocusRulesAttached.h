#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// What an item tells the window's keyboard handling, as `FocusRules.heirs` and the like:
// - `heirs`: the controls that take the focus when it (or a control inside it) goes away or is
//   disabled, in order of preference;
// - `decisive`: a control whose press ends or decides something the platform acts on (Stop,
//   Interrupt, a gate's answers): the focus is never moved onto it by the program after a pointer
//   action, where a later space or Return would press it by surprise;
// - `submits`: on a field, the button that Return presses, as a dialog's default button, while
//   that button is enabled;
// - `holdsFocus`: on an item around controls (a gate's card), that it holds the focus while those
//   controls are disabled for a moment, and hands it to them once they are enabled;
// - `dialogName`: on a pop-up, the name a screen reader gives the dialog (a pop-up is no item and
//   carries no Accessible of its own);
// - `stops`: on a list, what answers from the list's model which row the focus goes to once a
//   control of a row went, so that no row is built to find it: an object with an invokable
//   `int nextStop(int row, bool decisive)`, the first row at or after `row` that may hold the next
//   control (after a decisive one, a gate's answer: the next gate that waits), -1 when none does.
class FocusRulesAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQmlListProperty<QQuickItem> heirs READ heirs NOTIFY heirsChanged)
    Q_PROPERTY(bool decisive MEMBER m_decisive NOTIFY decisiveChanged)
    Q_PROPERTY(QQuickItem *submits READ submits WRITE setSubmits NOTIFY submitsChanged)
    Q_PROPERTY(bool holdsFocus MEMBER m_holdsFocus NOTIFY holdsFocusChanged)
    Q_PROPERTY(QString dialogName READ dialogName WRITE setDialogName NOTIFY dialogNameChanged)
    Q_PROPERTY(QObject *stops READ stops WRITE setStops NOTIFY stopsChanged)

public:
    explicit FocusRulesAttached(QObject *owner);

    QQmlListProperty<QQuickItem> heirs();
    // The heirs that still exist.
    QList<QQuickItem *> heirItems() const;
    bool decisive() const { return m_decisive; }
    QQuickItem *submits() const { return m_submits; }
    void setSubmits(QQuickItem *button);
    bool holdsFocus() const { return m_holdsFocus; }
    const QString &dialogName() const { return m_dialogName; }
    void setDialogName(const QString &name);
    QObject *stops() const { return m_stops; }
    void setStops(QObject *stops);

Q_SIGNALS:
    void heirsChanged();
    void decisiveChanged();
    void submitsChanged();
    void holdsFocusChanged();
    void dialogNameChanged();
    void stopsChanged();

private Q_SLOTS:
    // Writes the name on the pop-up's own item, where the accessibility tree meets the pop-up.
    void nameDialog();

private:
    std::vector<QPointer<QQuickItem>> m_heirs;
    bool m_decisive = false;
    QPointer<QQuickItem> m_submits;
    bool m_holdsFocus = false;
    QString m_dialogName;
    QPointer<QObject> m_stops;
};
