#include "support/TestSupport.h"
#include "ui/shared/SoftwareFrameGuard.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One frame per change on the software scene graph: the update a column asks for while a frame is
// polished brings no second frame, and a change after the frame, or one made within it and marked,
// is drawn. Frames are asked for by sending the window the update request its platform would send:
// the frame is drawn (or not) within the call, and nothing else reaches the thread in between.

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
const bool kSoftware = [] {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}();

// Runs `change` as the window's thread runs everything: from an event.
void fromAnEvent(const std::function<void()> &change)
{
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, change, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents(&receiver);
}

enum class Then { nothing, changeAfterTheFrame, changeWithinTheFrameMarked };

struct Case
{
    const char *name;
    bool guarded;
    Then then;
    bool secondFrame; // whether the update request after the first frame draws one
};

class SoftwareFrameGuardTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSoftware);
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        // The column places the bar below the text in its polish: a text of more lines moves it.
        component.setData(QByteArray(R"(
            import QtQuick
            import Tavrilo.Ui
            Window {
                width: 200; height: 200; visible: true
                Column {
                    Text { objectName: "text"; text: "one" }
                    Rectangle { objectName: "bar"; width: 100; height: 10; color: "green" }
                }
            )") + (GetParam().guarded ? "SoftwareFrameGuard {}\n}" : "}"),
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        ASSERT_TRUE(m_window) << qPrintable(component.errorString());
        m_text = m_window->findChild<QObject *>(QStringLiteral("text"));
        m_bar = m_window->findChild<QQuickItem *>(QStringLiteral("bar"));
        QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this] { ++m_frames; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_window->isExposed() && m_frames > 0; }))
            << "the window's first frame";
        ASSERT_EQ(m_window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    }

    // Sends the update request the platform sends for a frame; returns whether one was drawn.
    bool frameOnUpdateRequest()
    {
        const int before = m_frames;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_window.get(), &request);
        return m_frames > before;
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QObject *m_text = nullptr;
    QQuickItem *m_bar = nullptr;
    int m_frames = 0;
};

TEST_P(SoftwareFrameGuardTest, DrawsOneFramePerChange)
{
    const Case &c = GetParam();
    fromAnEvent([&] { m_text->setProperty("text", QStringLiteral("one\ntwo\nthree")); });
    if (c.then == Then::changeWithinTheFrameMarked) {
        // As the whole-lines area measures, after the polish and before the items are taken.
        QObject::connect(
            m_window.get(), &QQuickWindow::afterAnimating, m_bar,
            [this] {
                m_bar->setHeight(20);
                SoftwareFrameGuard::changedDuringFrame(m_bar);
            },
            Qt::SingleShotConnection);
    }
    ASSERT_TRUE(frameOnUpdateRequest()) << "the change's own frame";
    ASSERT_GT(m_bar->y(), 20) << "the column moved the bar in the frame's polish";
    if (c.then == Then::changeAfterTheFrame)
        fromAnEvent([&] { m_bar->setHeight(30); });
    EXPECT_EQ(frameOnUpdateRequest(), c.secondFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoftwareFrameGuardTest,
    ::testing::Values(Case{"UnguardedPolishAsksForASecondFrame", false, Then::nothing, true},
                      Case{"GuardedPolishDoesNot", true, Then::nothing, false},
                      Case{"AChangeAfterTheFrameIsDrawn", true, Then::changeAfterTheFrame, true},
                      Case{"AChangeWithinTheFrameMarkedIsDrawn", true, Then::changeWithinTheFrameMarked, true}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
