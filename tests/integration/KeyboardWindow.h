#pragma once

// The workspace window as a screen reader reads it and as a user who works by keyboard drives it:
// what the keyboard window tests share. The accessibility tree is read as Qt hands it to the
// desktop's bridge; the focus is checked with the item tree walk of the window fit tests.

#include "integration/ScriptedTurn.h"
#include "integration/WindowFixture.h"
#include "ui/ItemFit.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/Palette.h"
#include "ui/window/KeyboardFocus.h"

#include <QAccessible>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace keyboardwindow
{
using namespace windowtest;

// An input request of the form kind, for one text field.
inline Json formRequest(const char *id, const char *message, const char *field)
{
    return {{"requestId", id},
            {"params",
             {{"mode", "form"},
              {"message", message},
              {"requestedSchema", {{"properties", {{field, {{"type", "string"}}}}}}}}},
            {"requestState", std::string("state-") + id}};
}

// The accessibility bus says a screen reader listens, as it does once one starts: Qt's bridge then
// becomes active and gives every control its name.
inline void listenAsAScreenReader()
{
    QDBusMessage set =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 20s)) << "the accessibility bridge stayed off";
}

// The notices a screen reader is given while a test runs: the names of the notification elements
// shown to the accessibility bridge. Qt hands events to one handler, which this one replaces.
class HeardNotices
{
public:
    HeardNotices() { s_previous = QAccessible::installUpdateHandler(&HeardNotices::hear); }
    ~HeardNotices()
    {
        QAccessible::installUpdateHandler(s_previous);
        s_heard.clear();
    }
    HeardNotices(const HeardNotices &) = delete;
    HeardNotices &operator=(const HeardNotices &) = delete;

    bool heard(const QString &part) const
    {
        return std::any_of(s_heard.cbegin(), s_heard.cend(),
                           [&](const QString &notice) { return notice.contains(part); });
    }
    // Every notice heard, in order, each with the name it carried as it was shown.
    const QStringList &notices() const { return s_heard; }

private:
    static void hear(QAccessibleEvent *event)
    {
        // A notice with no text (the element itself coming into the window) says nothing.
        if (event->type() == QAccessible::ObjectShow)
            if (QAccessibleInterface *element = event->accessibleInterface();
                element && element->role() == QAccessible::Notification && !element->text(QAccessible::Name).isEmpty())
                s_heard << element->text(QAccessible::Name);
        if (s_previous)
            s_previous(event);
    }

    static inline QAccessible::UpdateHandler s_previous = nullptr;
    static inline QStringList s_heard;
};

// One element of the accessibility tree.
struct Exposed
{
    QAccessible::Role role;
    QString name;
    QString description;
    bool invisible;
    QObject *object;
    bool partOfNamedControl; // a piece of a named combo box (its text), which is read as the box
};

inline void walk(QAccessibleInterface *element, std::vector<Exposed> &out, bool inNamedControl = false, int depth = 0)
{
    if (!element || !element->isValid() || depth > 200)
        return;
    const QString name = element->text(QAccessible::Name);
    out.push_back({element->role(), name, element->text(QAccessible::Description), bool(element->state().invisible),
                   element->object(), inNamedControl});
    const bool namedControl = element->role() == QAccessible::ComboBox && !name.trimmed().isEmpty();
    for (int i = 0; i < element->childCount(); ++i)
        walk(element->child(i), out, inNamedControl || namedControl, depth + 1);
}

// The whole tree of `window`, as the bridge hands it on.
inline std::vector<Exposed> treeOf(QQuickWindow *window)
{
    std::vector<Exposed> tree;
    walk(QAccessible::queryAccessibleInterface(window), tree);
    return tree;
}

// Roles of the elements a user presses or types into.
inline bool pressable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

inline std::string describe(const QObject *object)
{
    const auto *item = qobject_cast<const QQuickItem *>(object);
    return item ? itemfit::declaredAt(const_cast<QQuickItem *>(item)).toStdString() + " " +
                      object->objectName().toStdString()
                : std::string(object ? object->metaObject()->className() : "none");
}

inline void collectShownControls(QQuickItem *item, std::vector<QQuickItem *> &out)
{
    if (!itemfit::isShown(item))
        return;
    if (itemfit::isPressable(item) && item->width() > 0 && item->height() > 0) {
        out.push_back(item);
        return;
    }
    for (QQuickItem *child : item->childItems())
        collectShownControls(child, out);
}

// An element the state must expose: its role and (a part of) its name.
struct Wanted
{
    QAccessible::Role role;
    const char *name;
    const char *description = nullptr;
};

// What a screen reader finds in `window` now: every pressable element shown has a name, every
// control shown is an element with a name, nothing of `hidden` (the screen not shown) is there,
// and each of `wanted` is.
inline void expectReadable(QQuickWindow *window, QQuickItem *hidden, const std::vector<Wanted> &wanted)
{
    const std::vector<Exposed> tree = treeOf(window);
    std::set<const QObject *> named;
    for (const Exposed &element : tree) {
        const auto *item = qobject_cast<const QQuickItem *>(element.object);
        if (hidden && item && (item == hidden || hidden->isAncestorOf(item)))
            ADD_FAILURE() << "the screen not shown is read out: " << describe(element.object);
        if (pressable(element.role) && !element.invisible && !element.partOfNamedControl &&
            element.name.trimmed().isEmpty())
            ADD_FAILURE() << "an element without a name, role " << element.role << ": " << describe(element.object);
        if (!element.name.trimmed().isEmpty() && element.role != QAccessible::NoRole)
            named.insert(element.object);
    }
    std::vector<QQuickItem *> controls;
    collectShownControls(window->contentItem(), controls);
    EXPECT_FALSE(controls.empty());
    for (QQuickItem *control : controls)
        if (!named.contains(control))
            ADD_FAILURE() << "a control a screen reader does not find: " << describe(control);
    for (const Wanted &want : wanted) {
        const bool found = std::any_of(tree.cbegin(), tree.cend(), [&](const Exposed &element) {
            return element.role == want.role && element.name.contains(QString::fromUtf8(want.name)) &&
                   (!want.description || element.description.contains(QString::fromUtf8(want.description)));
        });
        EXPECT_TRUE(found) << "no element of role " << want.role << " named \"" << want.name << "\""
                           << (want.description ? std::string(" reading \"") + want.description + "\"" : "");
    }
}

// What the stand-in plays for a turn: its gates, the realtime frames after the four specialists'
// start, and scripted answers of the GraphQL operations.
struct TurnScript
{
    Json approvals = Json::array({scriptedturn::kDeployGate});
    Json elicitations = Json::array({formRequest("req-1", "Which branch?", "branch")});
    Json frames = Json::array();
    Json graphql = Json::object();
};

// A turn that waits on the user: by default a deployment gate and an input request for a branch,
// four specialists working and two tool calls running, and nothing that ends it.
class GatedTurnWindow : public HubWindow
{
public:
    void SetUp() override
    {
        HubWindow::SetUp();
        ASSERT_NO_FATAL_FAILURE(listenAsAScreenReader());
    }

    virtual TurnScript turnScript() const { return {}; }

    Json extraScenario() const override
    {
        using scriptedturn::send;
        using scriptedturn::sessionFrame;
        const TurnScript script = turnScript();
        const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
        Json frames{
            send(sessionFrame(1, "metadata", {{"working", working}, {"parallel", true}}, "tavrilo_liaison"), 300),
            send(sessionFrame(
                2, "tool_start",
                {{"id", "toolu-b"}, {"name", "tavrilo_build_shell_run"}, {"input", {{"command", "make"}}}})),
            send(
                sessionFrame(3, "tool_start", {{"id", "toolu-a"}, {"name", "tavrilo_read_file"}}, "tavrilo_reviewer"))};
        for (const Json &frame : script.frames)
            frames.push_back(frame);
        Json scenario{
            {"turn", {{"*", {{"default", {{"approvals", script.approvals}, {"elicitations", script.elicitations}}}}}}},
            {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}}}}}}}};
        if (!script.graphql.empty())
            scenario["graphql"] = script.graphql;
        return scenario;
    }

    HubViewState *viewState() const
    {
        return m_window->findChild<QObject *>(QStringLiteral("hubView"))->property("viewState").value<HubViewState *>();
    }

    // Both gates of the default turn are on screen.
    bool gatesShown() const { return itemIfShown("approveButton") && itemIfShown("field:req-1:branch"); }
};

// The window driven by keys alone, at its opening size.
class KeyboardTurn : public GatedTurnWindow
{
public:
    // Opens the window at its smallest size and activates it.
    void openActive(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        m_window = hub.window();
        m_window->resize(1000, 700);
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        // The pointer rests outside the window: hovering a roster column inspects it, which is no key's.
        QCursor::setPos(m_window->screen(), m_window->geometry().topLeft() - QPoint(20, 20));
    }

    // The focused item's object name, or its type and where it was declared.
    std::string focusName() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        if (!focus || focus == m_window->contentItem())
            return "nothing";
        return focus->objectName().isEmpty() ? "a " + describe(focus) : focus->objectName().toStdString();
    }

    bool focusInPopup() const
    {
        for (QQuickItem *up = m_window->activeFocusItem(); up; up = up->parentItem())
            if (up->inherits("QQuickPopupItem"))
                return up->isVisible();
        return false;
    }

    // What keeps the focused control from being seen whole (not shown, outside the window, cut by
    // one of its scrolling areas or another clipping item); empty when nothing does.
    std::string focusCut() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        if (!focus || focus == m_window->contentItem())
            return "the focus is on nothing";
        if (!itemfit::isShown(focus))
            return focusName() + " is not shown";
        const QRectF rect = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        const auto inside = [&rect](const QRectF &bound) {
            return bound.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect);
        };
        for (QQuickItem *up = focus->parentItem(); up; up = up->parentItem())
            if (up->clip() && !inside(up->mapRectToScene(QRectF(0, 0, up->width(), up->height()))))
                return focusName() + " is cut by " + describe(up);
        if (!inside(QRectF(0, 0, m_window->width(), m_window->height())))
            return focusName() + " lies outside the window";
        return {};
    }

    // The focus is on a control a user sees whole once the window has laid out what the last key
    // moved (a layout that grows with data arriving meanwhile moves the control after the key).
    // Fatal: Tab pressed on past a control never seen would wait its whole patience again at each
    // key, far beyond the program's time limit.
    void expectFocusSeen() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        ASSERT_TRUE(focus && focus != m_window->contentItem()) << "the focus is on nothing";
        std::string cut;
        ASSERT_TRUE(waitUntil([&] { return (cut = focusCut()).empty(); })) << cut;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(m_window, key, modifiers);
    }

    // Ctrl+Q quits through the quit guard, wherever the focus is. It is a shortcut of the
    // application, which Qt takes only while the application is active.
    void quitByKeys(HubApplication &hub) const
    {
        EXPECT_TRUE(waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }))
            << "the application is not active: Ctrl+Q would be ignored";
        EXPECT_EQ(quitThrough(hub, [this] { press(Qt::Key_Q, Qt::ControlModifier); }, "Ctrl+Q"), 0);
    }

    // Tab (or Shift+Tab) until `name` has the focus, every control passed on the way seen.
    void tabTo(const char *name, bool backward = false) const
    {
        std::vector<std::string> passed;
        for (int presses = 0; presses < 80; ++presses) {
            press(backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
            // A control remade while it had the focus (a list given new data as the turn goes on)
            // is given it back once the list has settled.
            waitUntil([&] { return focusName() != "nothing"; });
            std::string path;
            for (const std::string &step : passed)
                path += step + ", ";
            SCOPED_TRACE("Tab went through " + path);
            ASSERT_NO_FATAL_FAILURE(expectFocusSeen());
            if (focusName() == name)
                return;
            passed.push_back(focusName());
        }
        FAIL() << name << " was not reached";
    }

    // The window's ring is drawn, in the accent colour, around the focused control. A frame lays
    // out what moved before it draws, so the ring's place is read once a frame is drawn.
    void expectRing() const
    {
        auto *keys = m_window->findChild<KeyboardFocus *>();
        ASSERT_TRUE(keys);
        const auto drawn = [&] {
            const QImage shot = m_window->grabWindow();
            const QRectF ring = keys->ringRect();
            const qreal scale = shot.devicePixelRatio();
            const QPoint top(int(ring.center().x() * scale), int((ring.top() + 1) * scale));
            return keys->ringShown() && shot.rect().contains(top) &&
                   shot.pixelColor(top).rgb() == Palette::green().rgb();
        };
        EXPECT_TRUE(waitUntil(drawn)) << "no ring drawn around " << focusName();
        if (const QByteArray keep = qgetenv("HUB_KEEP_RENDERS"); !keep.isEmpty())
            m_window->grabWindow().save(QString::fromLocal8Bit(keep) + QStringLiteral("/keys-") +
                                        QString::fromStdString(focusName()).replace(u':', u'-') +
                                        QStringLiteral(".png"));
    }
};

} // namespace keyboardwindow
