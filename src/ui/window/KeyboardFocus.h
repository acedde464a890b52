#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// What an item tells the window's keyboard handling: the controls that take the focus when it (or
// a control inside it) goes away or is disabled, in order of preference, and, on a pop-up, the
// name a screen reader gives the dialog (a pop-up is no item and carries no Accessible of its own).
class KeyboardFocusAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQmlListProperty<QQuickItem> heirs READ heirs NOTIFY heirsChanged)
    Q_PROPERTY(QString dialogName READ dialogName WRITE setDialogName NOTIFY dialogNameChanged)

public:
    explicit KeyboardFocusAttached(QObject *owner);

    QQmlListProperty<QQuickItem> heirs();
    // The heirs that still exist.
    QList<QQuickItem *> heirItems() const;
    const QString &dialogName() const { return m_dialogName; }
    void setDialogName(const QString &name);

Q_SIGNALS:
    void heirsChanged();
    void dialogNameChanged();

private Q_SLOTS:
    // Writes the name on the pop-up's own item, where the accessibility tree meets the pop-up.
    void nameDialog();

private:
    std::vector<QPointer<QQuickItem>> m_heirs;
    QString m_dialogName;
};

// The window's keyboard and focus handling, one per root view:
// - Return and Enter press the focused button as space does (Qt Quick's buttons take space only),
//   and open a closed combo box; Tab and Shift+Tab leave a multi-line field.
// - The focus never goes to nothing while the window is active: when the focused control goes away
//   or is disabled, or a pop-up closes, the next sensible control takes it (the control that opened
//   the pop-up; a control after it in the same scrolling area; its heirs; the control nearest to it
//   in the item tree; the screen's first control), and a disabled control takes it back when it is
//   enabled again while the focus still rests where it was put. A screen that is shown gives its
//   first control the focus unless the focus is already in it.
// - A scrolling area brings the control that takes the focus into view.
// - The focus ring's place: the visible part of the focused control, shown only when the focus came
//   by the keyboard.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(KeyboardFocusAttached)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The screen shown now; the focus belongs in it (or in an open pop-up).
    Q_PROPERTY(QQuickItem *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(bool ringShown READ ringShown NOTIFY ringChanged)
    // In the window's coordinates, around the focused control's visible part.
    Q_PROPERTY(QRectF ringRect READ ringRect NOTIFY ringChanged)
    Q_PROPERTY(qreal ringRadius READ ringRadius NOTIFY ringChanged)
    Q_PROPERTY(qreal ringWidth READ ringWidth CONSTANT)

public:
    // How far the ring lies outside the control's edge, and how thick it is drawn.
    static constexpr qreal kRingOffset = 3;
    static constexpr qreal kRingWidth = 2;

    explicit KeyboardFocus(QObject *parent = nullptr);
    ~KeyboardFocus() override;

    static KeyboardFocusAttached *qmlAttachedProperties(QObject *object);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QQuickItem *screen() const { return m_screen; }
    void setScreen(QQuickItem *screen);
    bool ringShown() const { return m_ringShown; }
    QRectF ringRect() const { return m_ringRect; }
    qreal ringRadius() const { return m_ringRadius; }
    static qreal ringWidth() { return kRingWidth; }

    // Whether `item` can take the focus now: shown in this window, enabled, with a size, in the
    // screen shown or in an open pop-up.
    bool canTake(const QQuickItem *item) const;
    // The first control of `under`, in the order Tab visits them.
    QQuickItem *firstControl(QQuickItem *under) const;

Q_SIGNALS:
    void windowChanged();
    void screenChanged();
    void ringChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void updateRing();

private:
    // Where a control was: what a successor is chosen from once it is gone.
    struct Place
    {
        QPointer<QQuickItem> item;
        QString name;                // its object name, by which a control made anew in its place is known
        QPointer<QQuickItem> area;   // its nearest scrolling area
        int row = -1;                // the row it lies in, when that area is a list
        QPointer<QQuickItem> popup;  // the pop-up item it lies in
        QPointer<QQuickItem> opener; // and the control that opened that pop-up
        bool inPopup = false;
        std::vector<QPointer<QQuickItem>> ancestors; // nearest first
        std::vector<QPointer<QQuickItem>> forward;   // the controls Tab reaches after it, nearest first
        std::vector<QPointer<QQuickItem>> backward;  // and Shift+Tab
        std::vector<QPointer<QQuickItem>> heirs;
    };
    struct Opener
    {
        QPointer<QQuickItem> popup;
        QPointer<QQuickItem> opener;
    };

    bool handleKey(QKeyEvent *key);
    void focusChanged();
    void recover();
    void scheduleRecovery();
    QQuickItem *successor(const Place &lost) const;
    QQuickItem *nearest(const Place &lost) const;
    Place placeOf(QQuickItem *item) const;
    void place(QQuickItem *item, const Place &lost);
    void returnToWaiting();
    void showScreen();
    void scrollIntoView(QQuickItem *item) const;
    void followRing(QQuickItem *item);
    bool inShownArea(const QQuickItem *item) const;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_screen;
    // The control that has the focus, or had it last.
    Place m_last;
    std::vector<Opener> m_openers;
    // The focus this object put somewhere, and the disabled control it stands in for.
    QPointer<QQuickItem> m_placed;
    QPointer<QQuickItem> m_waiting;
    QMetaObject::Connection m_waitingConnection;
    // Return or Enter held on this button.
    QPointer<QQuickItem> m_pressed;
    bool m_byKeyboard = false;      // the last input was a key, not a pointer
    bool m_focusByKeyboard = false; // the focus came while it was
    bool m_recoveryScheduled = false;
    bool m_ringScheduled = false;
    QPointer<QQuickItem> m_ringItem;
    QList<QMetaObject::Connection> m_ringConnections;
    bool m_ringShown = false;
    QRectF m_ringRect;
    qreal m_ringRadius = 0;
};
