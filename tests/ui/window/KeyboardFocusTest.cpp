// The window's keyboard handling on a small scene of the kinds of controls the window has: keys
// pressed and controls changed step by step, and after each step the control that has the focus.
#include "ui/window/KeyboardFocus.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using testsupport::waitUntil;

// Two screens: the first with a row of buttons (Run hands the focus to Stop, which is decisive),
// a pop-up and its opener, a multi-line field, a short list of rows (a row that goes hands the focus
// to the next, the last one to the counters; a row holds the focus while its button is disabled), the
// counters, a field with a default button, a selectable text, a menu, a list of twenty rows that
// makes only those in view, a last button, a long text in a scrolling area, a long text as rows and
// a scrolling area whose content grows; the other screen with one button.
const char *const kScene = R"(
import QtQuick
import QtQuick.Controls
import Tavrilo.Ui
Item {
    id: root
    width: 640
    height: 480
    property int presses: 0
    property bool otherShown: false
    // The rows' buttons disabled, as the gates' are while a decision is in flight.
    property bool held: false
    function position(index) {
        tall.positionViewAtIndex(index, ListView.Beginning)
    }
    function remove(row) {
        for (let i = 0; i < rows.count; ++i)
            if (rows.get(i).name === row)
                rows.remove(i)
    }
    ListModel {
        id: rows
        ListElement { name: "a" }
        ListElement { name: "b" }
        ListElement { name: "c" }
    }
    readonly property KeyboardFocus keys: keys
    KeyboardFocus {
        id: keys
        window: root.Window.window
        screen: root.otherShown ? other : screen
    }
    FocusRing {
        parent: root.Window.contentItem
        keys: keys
    }
    Shortcut {
        sequence: "Ctrl+E"
        onActivated: root.presses++
    }
    Column {
        id: screen
        objectName: "screen"
        visible: !root.otherShown
        Row {
            Button { objectName: "first"; text: "First"; onClicked: root.presses++ }
            Button { id: run; objectName: "run"; text: "Run"; FocusRules.heirs: [stop] }
            Button { objectName: "pause"; text: "Pause" }
            Button { id: stop; objectName: "stop"; text: "Stop"; FocusRules.decisive: true }
            PlainButton {
                objectName: "opener"
                text: "Read full reason"
                onClicked: popup.visible ? popup.close() : popup.open()
                Popup {
                    id: popup
                    objectName: "popup"
                    y: parent.height
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    FocusRules.dialogName: "Reason"
                    Column {
                        TextEdit { text: "The reason."; readOnly: true }
                        Button { objectName: "close"; text: "Close"; onClicked: popup.close() }
                    }
                }
            }
        }
        TextArea { objectName: "editor"; width: 200; height: 40 }
        ListView {
            objectName: "list"
            width: 200
            height: 60
            clip: true
            FocusRules.heirs: [counters]
            model: rows
            // As the gates' rows: an item around the controls of the row, which holds the focus while
            // they are disabled for a moment.
            delegate: Item {
                required property string name
                objectName: "holder:" + name
                FocusRules.holdsFocus: true
                width: 200
                height: 40
                // Decisive, as a gate's answers are.
                Button {
                    objectName: "row:" + parent.name
                    text: parent.name
                    height: 40
                    enabled: !root.held
                    FocusRules.decisive: true
                }
            }
        }
        Text { id: counters; objectName: "counters"; text: "3 rows" }
        Row {
            TextField { objectName: "field"; width: 100; FocusRules.submits: submit }
            Button { id: submit; objectName: "submit"; text: "Submit"; onClicked: root.presses++ }
            TextEdit { objectName: "note"; text: "A note"; readOnly: true; activeFocusOnTab: true }
            Button {
                objectName: "menuOpener"
                text: "Menu"
                onClicked: menu.open()
                Menu {
                    id: menu
                    MenuItem { objectName: "menuFirst"; text: "One" }
                    MenuItem { text: "Two" }
                }
            }
        }
        // Twenty rows, of which the list makes only those in view.
        ListView {
            id: tall
            objectName: "long"
            width: 200
            height: 60
            clip: true
            cacheBuffer: 0
            model: 20
            delegate: Button {
                required property int index
                objectName: "long:" + index
                text: index
                width: 200
                height: 40
            }
        }
        Button { objectName: "after"; text: "After" }
        // A long read-only text in a scrolling area, as a diff or a reason is shown.
        Flickable {
            objectName: "scroller"
            width: 200
            height: 40
            clip: true
            contentHeight: longText.height
            TextEdit {
                id: longText
                objectName: "longText"
                width: 200
                text: Array.from({length: 30}, (_, i) => "line " + i).join("\n")
                readOnly: true
                selectByKeyboard: true
                activeFocusOnTab: true
            }
        }
        // A long text read whole, as rows made as they show.
        FullTextView {
            objectName: "pages"
            rowName: "page"
            width: 200
            height: 60
            model: TextRows {
                text: Array.from({length: 100}, (_, i) => "row " + i).join("\n")
            }
        }
        // A scrolling area whose content grows above its button, as a card's does when data comes.
        Flickable {
            objectName: "growing"
            width: 200
            height: 60
            clip: true
            contentHeight: grown.height
            Column {
                id: grown
                Rectangle { objectName: "growth"; width: 200; height: 10 }
                Button { objectName: "below"; text: "Below"; height: 40 }
            }
        }
    }
    Item {
        id: other
        objectName: "other"
        anchors.fill: parent
        visible: root.otherShown
        Button { objectName: "otherFirst"; text: "Enter" }
    }
}
)";

// One step: what is done ("Tab", "Return", "HeldReturn" (an auto-repeated press), "CtrlE",
// "focus:name", "click:name", "disable:name", "enable:name", "hide:name", "remove:row", "hold:true" (the rows'
// buttons disabled), "position:n" (the long list scrolled to row n), "other:true"), the object name
// of the control that then has the focus, and how many presses the scene has counted (the first
// button, Submit and Ctrl+E; -1: any).
struct Step
{
    std::string act;
    const char *focus;
    int presses = -1;
};

struct FocusCase
{
    const char *name;
    std::vector<Step> steps;
};

// The scene in a window of its own, active, its first button focused.
class KeyboardScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(kScene, QUrl());
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(m_root);
        m_window.resize(640, 480);
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
        m_window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    QQuickItem *named(const std::string &name) const
    {
        const QString wanted = QString::fromStdString(name);
        for (QQuickItem *item : m_window.contentItem()->findChildren<QQuickItem *>())
            if (item->objectName() == wanted)
                return item;
        // A pop-up's content lies in the window's overlay, a list's rows in the list.
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *under) -> QQuickItem * {
            for (QQuickItem *child : under->childItems()) {
                if (child->objectName() == wanted)
                    return child;
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(m_window.contentItem());
    }

    std::string focusName() const
    {
        const QQuickItem *focus = m_window.activeFocusItem();
        if (!focus || focus == m_window.contentItem())
            return "nothing";
        // The rows of the text shown as rows share one name; each is known by the row it shows.
        if (focus->objectName() == QLatin1StringView("page"))
            return "page:" + focus->property("text").toString().mid(4).toStdString();
        return focus->objectName().isEmpty() ? std::string("a ") + focus->metaObject()->className()
                                             : focus->objectName().toStdString();
    }

    // What cuts the focused control: a clipping item (a list's visible part) or the window's edge;
    // empty when it is seen whole, or when nothing has the focus.
    std::string focusCut() const
    {
        QQuickItem *focus = m_window.activeFocusItem();
        if (!focus || focus == m_window.contentItem())
            return {};
        const QRectF seen = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        for (const QQuickItem *up = focus->parentItem(); up; up = up->parentItem())
            if (up->clip() && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(seen))
                return focusName() + " is cut by " + up->objectName().toStdString();
        if (!QRectF(0, 0, m_window.width(), m_window.height()).contains(seen))
            return focusName() + " lies outside the window";
        return {};
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&m_window, key, modifiers);
    }

    void act(const std::string &step)
    {
        const auto argument = [&step] { return step.substr(step.find(':') + 1); };
        if (step == "Tab")
            key(Qt::Key_Tab);
        else if (step == "Backtab")
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        else if (step == "Return")
            key(Qt::Key_Return);
        else if (step == "Enter")
            key(Qt::Key_Enter, Qt::KeypadModifier);
        else if (step == "Space")
            key(Qt::Key_Space);
        else if (step == "CtrlE")
            key(Qt::Key_E, Qt::ControlModifier);
        else if (step == "Escape")
            key(Qt::Key_Escape);
        else if (step == "HeldReturn") {
            // Held down: the key repeats, as the desktop sends it, then is let go.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_window, &press);
            for (int i = 0; i < 3; ++i) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
                QCoreApplication::sendEvent(&m_window, &release);
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
                QCoreApplication::sendEvent(&m_window, &repeat);
            }
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_window, &release);
        } else if (step.starts_with("focus:"))
            named(argument())->forceActiveFocus(Qt::TabFocusReason);
        else if (step.starts_with("click:")) {
            QQuickItem *target = named(argument());
            QTest::mouseClick(&m_window, Qt::LeftButton, {},
                              target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        } else if (step.starts_with("disable:") || step.starts_with("enable:"))
            named(argument())->setEnabled(step.starts_with("enable:"));
        else if (step.starts_with("hide:"))
            named(argument())->setVisible(false);
        else if (step.starts_with("remove:"))
            QMetaObject::invokeMethod(m_root.get(), "remove", Q_ARG(QVariant, QString::fromStdString(argument())));
        else if (step.starts_with("hold:"))
            m_root->setProperty("held", argument() == "true");
        else if (step.starts_with("position:"))
            QMetaObject::invokeMethod(m_root.get(), "position", Q_ARG(QVariant, std::stoi(argument())));
        else if (step.starts_with("row:"))
            rowOf(argument())->forceActiveFocus(Qt::TabFocusReason);
        else if (step.starts_with("wheel:"))
            wheel(argument());
        else if (step.starts_with("other:"))
            m_root->setProperty("otherShown", argument() == "true");
        else
            FAIL() << "unknown step " << step;
    }

    // "list:n": the row n of the list named so, made when the list has not made it.
    QQuickItem *rowOf(const std::string &where) const
    {
        const std::size_t colon = where.find(':');
        QQuickItem *list = named(where.substr(0, colon));
        const int index = std::stoi(where.substr(colon + 1));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Center */));
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    }

    // "name:notches": the mouse wheel turned over the item so named, that many notches towards the
    // user (down the text), away from the user when negative, as a desktop sends them one by one.
    void wheel(const std::string &where)
    {
        const std::size_t colon = where.find(':');
        QQuickItem *target = named(where.substr(0, colon));
        const int notches = std::stoi(where.substr(colon + 1));
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent turn(at, m_window.mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            // Stamped as the desktop stamps them: the flick's speed follows the time between notches.
            m_wheelTime += 20;
            turn.setTimestamp(m_wheelTime);
            QCoreApplication::sendEvent(&m_window, &turn);
            QTest::qWait(20);
        }
        // A turn of the wheel flicks the text: the step is over once it has come to rest.
        ASSERT_TRUE(waitUntil([&] { return !target->property("moving").toBool(); }));
    }

    QQmlEngine m_engine;
    QQuickWindow m_window;
    ulong m_wheelTime = 1000;
    std::unique_ptr<QQuickItem> m_root;
};

void PrintTo(const FocusCase &focusCase, std::ostream *out)
{
    *out << focusCase.name;
}

class KeyboardFocusSteps : public KeyboardScene, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P(KeyboardFocusSteps, TheFocusIsWhereTheStepLeavesIt)
{
    // The screen shown gives its first control the focus.
    ASSERT_TRUE(waitUntil([&] { return focusName() == "first"; })) << focusName();
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(step.act);
        ASSERT_NO_FATAL_FAILURE(act(step.act));
        // What the step set off has run, as it has before a user's next key.
        QCoreApplication::processEvents();
        // The focus moves once what took it away has settled (a pop-up closed, a list laid out).
        EXPECT_TRUE(waitUntil([&] { return focusName() == step.focus; }))
            << "focus on " << focusName() << ", wanted " << step.focus;
        if (step.presses >= 0) {
            EXPECT_EQ(m_root->property("presses").toInt(), step.presses);
        }
        // Wherever it is, it is seen, once the scene has laid out what moved: inside its list's
        // visible part and the window.
        std::string cut;
        EXPECT_TRUE(waitUntil([&] { return (cut = focusCut()).empty(); })) << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardFocusSteps,
    ::testing::Values(
        // Return and Enter press a button as space does, once however long the key is held; they
        // press a plain text button too.
        FocusCase{"ReturnEnterAndSpacePressTheFocusedButton",
                  {{"Return", "first", 1},
                   {"Enter", "first", 2},
                   {"Space", "first", 3},
                   {"HeldReturn", "first", 4},
                   {"focus:opener", "opener"},
                   {"Return", "close"}}},
        // Tab and Shift+Tab leave a multi-line field rather than type into it.
        FocusCase{"TabLeavesAMultiLineFieldBothWays",
                  {{"focus:editor", "editor"},
                   {"Tab", "row:a"},
                   {"Backtab", "editor"},
                   {"Backtab", "opener"},
                   {"Tab", "editor"}}},
        // A pop-up takes the focus to its first control, keeps Tab within it, and gives the focus
        // back to its opener when it closes by Escape, by its own button or by its opener again.
        FocusCase{"APopupGivesTheFocusBackToTheControlThatOpenedIt",
                  {{"focus:opener", "opener"},
                   {"Return", "close"},
                   {"Tab", "close"},
                   {"Escape", "opener"},
                   {"Space", "close"},
                   {"Return", "opener"},
                   {"click:opener", "close"},
                   {"click:opener", "opener"}}},
        // Run disabled by the turn it started from the keyboard: its heir, Stop. From a click, Stop
        // is passed over (a space would stop the turn by surprise): the nearest harmless control.
        FocusCase{"ADisabledControlHandsTheFocusToItsHeir", {{"Tab", "run"}, {"disable:run", "stop"}}},
        // A control hidden while it has the focus (Qt Quick leaves the focus on it) does the same.
        FocusCase{"AHiddenControlHandsTheFocusToItsHeir", {{"Tab", "run"}, {"hide:run", "stop"}}},
        FocusCase{"AfterAClickNoDecisiveControlTakesTheFocus",
                  {{"click:run", "run"},
                   {"disable:run", "pause"},
                   {"enable:run", "run"},
                   {"click:stop", "stop"},
                   {"disable:stop", "opener"},
                   {"enable:stop", "opener"}}},
        // Without an heir, the nearest control of its row; enabled again while the focus rests
        // there, it takes the focus back; not once the user has moved on.
        FocusCase{"AControlDisabledForAMomentTakesTheFocusBack",
                  {{"Tab", "run"},
                   {"Tab", "pause"},
                   {"disable:pause", "stop"},
                   {"enable:pause", "pause"},
                   {"disable:pause", "stop"},
                   {"Tab", "opener"},
                   {"enable:pause", "opener"}}},
        // A row that leaves its list: the next row, then, with none after it, the list's heir.
        FocusCase{"ARowThatGoesHandsTheFocusToTheNextRowOrTheCounters",
                  {{"focus:row:a", "row:a"}, {"Tab", "row:b"}, {"remove:b", "row:c"}, {"remove:c", "counters"}}},
        // Tab to a row below the list's visible part scrolls the list to it.
        FocusCase{"TheListBringsTheFocusedRowIntoView",
                  {{"focus:row:a", "row:a"}, {"Tab", "row:b"}, {"Tab", "row:c"}, {"Backtab", "row:b"}}},
        // A row's button disabled for a moment (a decision in flight) with the focus on the row
        // before: its row holds the focus, and gives it to the button once it is enabled.
        FocusCase{"ARowHoldsTheFocusForItsDisabledButton",
                  {{"focus:editor", "editor"}, {"Tab", "row:a"}, {"hold:true", "holder:b"}, {"hold:false", "row:b"}}},
        // The same after a click: no row's button is given the focus, nor is its holder.
        FocusCase{"AfterAClickNoRowsButtonTakesTheFocus",
                  {{"click:row:a", "row:a"}, {"hold:true", "counters"}, {"hold:false", "counters"}}},
        // Tab visits a list's rows by their index: a row made after the one below it is still before
        // it, and a row not made yet is made when Tab comes to it; into the list from either side
        // at its first or last row, wherever it stands.
        FocusCase{"TabFollowsTheListsOrderThroughRowsNotMadeYet",
                  {{"position:5", "first"},
                   {"position:4", "first"},
                   {"focus:long:4", "long:4"},
                   {"Tab", "long:5"},
                   {"Tab", "long:6"},
                   {"Tab", "long:7"},
                   {"Backtab", "long:6"},
                   {"position:19", "long"},
                   {"focus:menuOpener", "menuOpener"},
                   {"Tab", "long:0"},
                   {"focus:after", "after"},
                   {"Backtab", "long:19"}}},
        // A list scrolled away from the focused row lets the row go: the list keeps the focus where
        // it was scrolled (it was scrolled back to the row, away from under the user's wheel), and
        // Tab or Shift+Tab goes on from that row.
        FocusCase{"AListScrolledAwayFromTheFocusedRowStaysWhereItWasScrolled",
                  {{"position:6", "first"},
                   {"focus:long:6", "long:6"},
                   {"position:19", "long"},
                   {"position:18", "long"},
                   {"Tab", "long:7"},
                   {"position:0", "long"},
                   {"Backtab", "long:6"}}},
        // The same in a text shown as rows, whose list keeps the rows it lets go for reuse, each
        // still holding what it had: a row reached by the keys and then wheeled out of sight leaves
        // the focus with the list, and Tab or Shift+Tab goes on from that row, as a text's caret
        // stays where it was when the text is wheeled, whichever way it was wheeled.
        FocusCase{"ARowOfATextShownAsRowsWheeledAwayStaysWhereItWasScrolled",
                  {{"row:pages:3", "page:3"},
                   {"wheel:pages:12", "pages"},
                   {"Tab", "page:4"},
                   {"wheel:pages:12", "pages"},
                   {"wheel:pages:-3", "pages"},
                   {"Backtab", "page:3"},
                   {"row:pages:90", "page:90"},
                   {"wheel:pages:-12", "pages"},
                   {"Backtab", "page:89"}}},
        // Return in a field presses its default button while it can be pressed; the focus stays.
        FocusCase{"ReturnInAFieldPressesItsDefaultButton",
                  {{"focus:field", "field", 0},
                   {"Return", "field", 1},
                   {"disable:submit", "field", 1},
                   {"Return", "field", 1}}},
        // The window's shortcuts work from a selectable text, which would claim every combination.
        FocusCase{"AShortcutWorksFromASelectableText", {{"focus:note", "note", 0}, {"CtrlE", "note", 1}}},
        // A menu opened by a key opens on its first entry; Escape gives the focus back.
        FocusCase{"AMenuOpenedByAKeyOpensOnItsFirstEntry",
                  {{"focus:menuOpener", "menuOpener"}, {"Return", "menuFirst"}, {"Escape", "menuOpener"}}},
        // The screen that gives way: the focus goes to the first control of the one shown.
        FocusCase{"TheScreenShownGivesItsFirstControlTheFocus",
                  {{"focus:stop", "stop"}, {"other:true", "otherFirst"}, {"other:false", "first"}}}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

namespace
{
// A read-only text read by moving its caret: its scrolling area follows the caret, line by line and
// to either end.
TEST_F(KeyboardScene, AScrollingAreaFollowsTheCaretOfItsText)
{
    ASSERT_TRUE(waitUntil([&] { return focusName() == "first"; }));
    QQuickItem *scroller = named("scroller");
    QQuickItem *text = named("longText");
    ASSERT_NO_FATAL_FAILURE(act("focus:longText"));
    const auto caretInView = [&] {
        const QRectF caret = text->mapRectToItem(scroller, text->property("cursorRectangle").toRectF());
        return caret.top() >= 0 && caret.bottom() <= scroller->height();
    };
    EXPECT_EQ(scroller->property("contentY").toReal(), 0);
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Down);
    EXPECT_GT(scroller->property("contentY").toReal(), 0);
    EXPECT_TRUE(caretInView());
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(scroller->property("contentY").toReal(), text->height() - scroller->height());
    EXPECT_TRUE(caretInView());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(scroller->property("contentY").toReal(), 0);
}

// A control the keyboard focused stays in view when what lies above it in its scrolling area grows
// afterwards (a card laid out anew for data that came after the key, later on a slow machine); once
// the area is scrolled away from it, by the user, the area stays where it was scrolled.
TEST_F(KeyboardScene, TheFocusStaysInViewAsTheLayoutMovesItUntilItsAreaIsScrolled)
{
    ASSERT_TRUE(waitUntil([&] { return focusName() == "first"; }));
    QQuickItem *area = named("growing");
    QQuickItem *growth = named("growth");
    QQuickItem *below = named("below");
    ASSERT_TRUE(area && growth && below);
    ASSERT_NO_FATAL_FAILURE(act("focus:below"));
    key(Qt::Key_X); // the keyboard in use
    ASSERT_EQ(focusCut(), "");
    growth->setHeight(100);
    EXPECT_TRUE(waitUntil([&] { return below->y() == 100 && focusCut().empty(); })) << focusCut();

    area->setProperty("contentY", 0);
    ASSERT_NE(focusCut(), "");
    growth->setHeight(150);
    ASSERT_TRUE(waitUntil([&] { return below->y() == 150; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(area->property("contentY").toReal(), 0);
}

// A long text shown as rows is read by keys as one text: the page keys go a page of rows on or
// back, Ctrl+End to its last row's end and Ctrl+Home to its start, the rows made as they are reached
// and brought into view.
TEST_F(KeyboardScene, TheKeysMoveThroughATextShownAsRows)
{
    ASSERT_TRUE(waitUntil([&] { return focusName() == "first"; }));
    QQuickItem *view = named("pages");
    ASSERT_TRUE(view);
    QQuickItem *first = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
    ASSERT_TRUE(first);
    first->forceActiveFocus(Qt::TabFocusReason);
    const auto focusedRow = [&] {
        const QString text = m_window.activeFocusItem()->property("text").toString();
        return text.startsWith(QStringLiteral("row ")) ? text.mid(4).toInt() : -1;
    };
    const auto inView = [&] {
        const QQuickItem *row = m_window.activeFocusItem();
        const QRectF box = row->mapRectToItem(view, QRectF(0, 0, row->width(), row->height()));
        return box.top() >= -0.5 && box.bottom() <= view->height() + 0.5;
    };
    key(Qt::Key_PageDown);
    const int paged = focusedRow();
    EXPECT_GT(paged, 0);
    EXPECT_TRUE(inView());
    key(Qt::Key_PageDown);
    EXPECT_GT(focusedRow(), paged);
    EXPECT_TRUE(inView());
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(focusedRow(), 99);
    EXPECT_TRUE(inView());
    EXPECT_EQ(m_window.activeFocusItem()->property("cursorPosition").toInt(), QStringLiteral("row 99").size());
    key(Qt::Key_PageUp);
    EXPECT_LT(focusedRow(), 99);
    EXPECT_TRUE(inView());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(focusedRow(), 0);
    EXPECT_EQ(view->property("contentY").toReal(), view->property("originY").toReal());
}

// The ring is drawn while the keyboard is in use, around the focused control, a plain one and a
// row's alike: a pointer's press hides it, also where the program then moves the focus, and the
// next key draws it where the focus is.
TEST_F(KeyboardScene, TheRingFollowsTheKeyboardsFocusOnly)
{
    ASSERT_TRUE(waitUntil([&] { return focusName() == "first"; }));
    auto *keys = m_root->property("keys").value<KeyboardFocus *>();
    ASSERT_TRUE(keys);
    const auto ringAround = [&](const char *name) {
        QQuickItem *control = named(name);
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        // On the whole pixels around the control and its offset.
        return keys->ringShown() &&
               keys->ringRect() == QRectF(box.adjusted(-KeyboardFocus::kRingOffset, -KeyboardFocus::kRingOffset,
                                                       KeyboardFocus::kRingOffset, KeyboardFocus::kRingOffset)
                                              .toAlignedRect());
    };
    EXPECT_FALSE(keys->ringShown()); // the screen's first control, given the focus, not by a key
    key(Qt::Key_Tab);
    EXPECT_TRUE(ringAround("run"));
    ASSERT_NO_FATAL_FAILURE(act("click:pause"));
    ASSERT_EQ(focusName(), "pause");
    EXPECT_FALSE(keys->ringShown());
    key(Qt::Key_X);
    EXPECT_TRUE(ringAround("pause"));
    ASSERT_NO_FATAL_FAILURE(act("click:pause"));
    ASSERT_NO_FATAL_FAILURE(act("disable:pause"));
    ASSERT_TRUE(waitUntil([&] { return focusName() == "opener"; })) << focusName();
    EXPECT_FALSE(keys->ringShown());
    ASSERT_NO_FATAL_FAILURE(act("enable:pause"));
    ASSERT_NO_FATAL_FAILURE(act("focus:pause"));
    key(Qt::Key_Tab);
    EXPECT_TRUE(ringAround("stop"));
    key(Qt::Key_Tab);
    EXPECT_TRUE(ringAround("opener"));
    // A row below the list's visible part, once the list has brought it into view.
    ASSERT_NO_FATAL_FAILURE(act("focus:row:b"));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), "row:c");
    EXPECT_TRUE(ringAround("row:c"));
    // The counters, given the focus when the last row went while the keyboard was in use.
    ASSERT_NO_FATAL_FAILURE(act("remove:c"));
    ASSERT_NO_FATAL_FAILURE(act("remove:b"));
    ASSERT_NO_FATAL_FAILURE(act("remove:a"));
    ASSERT_TRUE(waitUntil([&] { return focusName() == "counters"; })) << focusName();
    EXPECT_TRUE(ringAround("counters"));
}
} // namespace
