#pragma once

// The events section of the working screen over a model, in a window of its own as the window shows
// it, for tests that drive it against the stand-in: its items found by name among those built, and
// pressed as the user presses them.
#include "session/HubModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class EventsSectionWindow
{
public:
    // With `keys`, the window's keyboard handling follows the focus as in the window (where it goes
    // when the focused control goes or is disabled, the ring, the scrolling to it), and the window
    // is active, as the user's is.
    enum class Focus { plain, keys };

    EventsSectionWindow(QQmlEngine &engine, HubModel &model, QSize size, Focus focus = Focus::plain)
    {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"qml(
            import QtQuick
            import Tavrilo.Ui
            Rectangle {
                id: frame
                required property HubModel hubModel
                width: %1; height: %2
                HubViewState { id: state; model: frame.hubModel }
                SectionCard { label: "Events"; anchors.fill: parent
                    EventsSection { model: frame.hubModel; viewState: state } }
                %3
            })qml")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(focus == Focus::keys
                                       ? QStringLiteral("KeyboardFocus { objectName: \"keys\"; window: frame.Window.window; "
                                                        "screen: frame }")
                                       : QString())
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/events-section-window/Events.qml")));
        m_created.reset(
            component.createWithInitialProperties({{QStringLiteral("hubModel"), QVariant::fromValue(&model)}}));
        m_root = qobject_cast<QQuickItem *>(m_created.get());
        EXPECT_TRUE(m_root) << component.errorString().toStdString();
        if (!m_root)
            return;
        m_window.resize(size);
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        if (focus == Focus::keys) {
            m_window.requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
        }
    }
    ~EventsSectionWindow()
    {
        if (m_root)
            m_root->setParentItem(nullptr);
    }
    EventsSectionWindow(const EventsSectionWindow &) = delete;
    EventsSectionWindow &operator=(const EventsSectionWindow &) = delete;

    QQuickItem *root() const { return m_root; }
    QQuickWindow &window() { return m_window; }

    // Every item the section has built under `under` (the whole section by default): items a list
    // or a repeater made are reached through the visual tree, not as QObject children.
    QList<QQuickItem *> items(QQuickItem *under = nullptr) const
    {
        QList<QQuickItem *> all;
        if (QQuickItem *start = under ? under : m_root)
            all.append(start);
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all[i]->childItems());
        return all;
    }
    // The first item called `name` under `under`; null while there is none.
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        for (QQuickItem *item : items(under))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

    // A left click in the middle of `item`, which must be shown and enabled.
    void press(QQuickItem *item)
    {
        ASSERT_TRUE(item && item->isVisible() && item->isEnabled());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre.toPoint());
    }

private:
    QQuickWindow m_window;
    std::unique_ptr<QObject> m_created;
    QQuickItem *m_root = nullptr;
};
