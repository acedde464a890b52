#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The window's keyboard and focus handling, one per root view:
// - Return and Enter press the focused button as space does (Qt Quick's buttons take space only),
//   open a closed combo box, and press a field's `submits` button. Tab and Shift+Tab go in the order
//   on screen (a list's rows by their index, rows not made yet made as they are reached) and leave
//   a multi-line field.
// - The window's shortcuts work wherever the focus is: a text, which would take every key
//   combination for itself, takes only those it acts on.
// - The focus never goes to nothing while the window is active: when the focused control goes away
//   or is disabled, or a pop-up closes, the next sensible control takes it (the control that opened
//   the pop-up; the control's own heirs; the next control below it in its list, waiting on its
//   row's holder while that control is disabled for a moment; a control after it in the same
//   scrolling area; inherited heirs; the control nearest to it in the item tree; the screen's first
//   control), and a disabled control takes it back when it is enabled again while the focus still
//   rests where it was put. After a pointer action no decisive control is given the focus. A
//   screen that is shown gives its first control the focus unless the focus is already in it.
// - After a pointer's action the focus follows quietly: no ring, no decisive control, and nothing is
//   scrolled to it, nor is a list made to build a row to find it; the rows under the pointer stay
//   where they were.
// - A list scrolled by the user away from the row of the focused control, which it then lets go,
//   keeps the focus where it was scrolled to; Tab goes on from that row. A list that keeps the rows
//   it lets go for reuse (a text shown as rows) sets the row aside with the focus still in it, and
//   the focus is taken from it there and then.
// - In a text shown as rows (a full view), the page keys, Ctrl+Home and Ctrl+End move through the
//   rows as through one text.
// - A menu opened by a key has its first item focused.
// - A scrolling area brings the control that takes the focus, and a text's caret, into view, and
//   keeps it there while the keyboard is in use when a layout moves it (content that arrives after
//   the key grows what lies above it, or shrinks the area), until the user scrolls the area.
// - The focus ring's place: the visible part of the focused control, shown while the keyboard is
//   in use (since the last key, until a pointer is pressed), as the desktop shows it.
// What each item declares of itself (its heirs, a decisive control, a field's default button, a
// holder, a pop-up's name) is written in the screens' QML as its FocusRules, and read here.
// Keys and screens are handled in KeyboardFocus.cpp, the recovery in KeyboardFocusRecovery.cpp,
// the ring and the scrolling to the focus in KeyboardFocusRing.cpp.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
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
    void followCaret();
    void focusHidden();
    void areaScrolled();
    void layoutMoved();
    void keepInView();
    void rowSetAside();

private:
    // Where a control was: what a successor is chosen from once it is gone.
    struct Place
    {
        QPointer<QQuickItem> item;
        QString name;                // its object name, by which a control made anew in its place is known
        bool decisive = false;       // it decides something (a gate's answer): the next such one follows it
        QPointer<QQuickItem> area;   // its nearest scrolling area
        QPointer<QQuickItem> list;   // its nearest list
        int row = -1;                // the row it lies in, when it lies in a list
        QPointer<QQuickItem> popup;  // the pop-up item it lies in
        QPointer<QQuickItem> opener; // and the control that opened that pop-up
        bool inPopup = false;
        std::vector<QPointer<QQuickItem>> ancestors; // nearest first
        std::vector<QPointer<QQuickItem>> forward;   // the controls Tab reaches after it, nearest first
        std::vector<QPointer<QQuickItem>> backward;  // and Shift+Tab
        std::vector<QPointer<QQuickItem>> ownHeirs;  // declared on the control itself
        std::vector<QPointer<QQuickItem>> heirs;     // declared on its nearest ancestor that has any
    };
    struct Opener
    {
        QPointer<QQuickItem> popup;
        QPointer<QQuickItem> opener;
    };
    // The control that takes the focus, and the one it stands in for until that one is enabled.
    struct Successor
    {
        QQuickItem *focus = nullptr;
        QQuickItem *waitFor = nullptr;
    };

    bool handleKey(QKeyEvent *key);
    bool handleShortcutOverride(QKeyEvent *key);
    void setKeyboardInUse(bool inUse);
    void focusChanged();
    void recover();
    void scheduleRecovery();
    Successor successor(const Place &lost) const;
    Successor nextInList(const Place &from, bool rowStays) const;
    // The control of `row` (a row of `list`) that takes the focus from `from`, or its holder.
    Successor inRow(QQuickItem *list, QQuickItem *row, const Place &from) const;
    bool scrolledAway(const Place &lost) const;
    // The list keeps the focus where it was scrolled, away from the row it let go.
    void park(QQuickItem *list);
    QQuickItem *backFromAway() const;
    bool pageThroughRows(QQuickItem *focus, const QKeyEvent *key);
    QQuickItem *nearest(const Place &lost) const;
    // Whether the program may give `item` the focus now.
    bool mayPlace(const QQuickItem *item) const;
    Place placeOf(QQuickItem *item) const;
    void place(const Successor &target, const Place &lost);
    void returnToWaiting();
    void showScreen();
    void openMenu(QQuickItem *popupItem);
    void scrollIntoView(QQuickItem *item, const QRectF &part);
    void followRing(QQuickItem *item);
    bool inShownArea(const QQuickItem *item) const;

    QPointer<QQuickWindow> m_window;
    // The same window as the object the application's event filter compares with: a window being
    // destroyed still sends events while it is no longer a QQuickWindow, and reaching it through
    // m_window would take it for one.
    QPointer<QObject> m_filteredWindow;
    QPointer<QQuickItem> m_screen;
    // The control that has the focus, or had it last.
    Place m_last;
    std::vector<Opener> m_openers;
    // The list that holds the focus of a row it let go of, scrolled away from it.
    QPointer<QQuickItem> m_parked;
    // The focus this object put somewhere, and the disabled control it stands in for.
    QPointer<QQuickItem> m_placed;
    QPointer<QQuickItem> m_waiting;
    QMetaObject::Connection m_waitingConnection;
    // Return or Enter held on this button.
    QPointer<QQuickItem> m_pressed;
    bool m_byKeyboard = false; // the last input was a key, not a pointer
    bool m_recoveryScheduled = false;
    QPointer<QQuickItem> m_ringItem;
    // The focused control is kept in view as layouts move it, until an area it lies in is scrolled
    // by anything but this object.
    bool m_keepInView = false;
    bool m_keepScheduled = false;
    bool m_scrolling = false;
    QList<QMetaObject::Connection> m_ringConnections;
    bool m_ringShown = false;
    QRectF m_ringRect;
    qreal m_ringRadius = 0;
};
