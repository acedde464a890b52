// What a screen reader is told as gates arrive and presses end, read as the accessibility bridge
// hears it (the bridge switched on, as a screen reader switches it on): the notification element
// shown anew, and the name it carries at that moment, in order.
#include "integration/KeyboardWindow.h"
#include "session/SessionTestSupport.h"
#include "ui/shared/ScreenReaderNotice.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace
{
using keyboardwindow::HeardNotices;
using testsupport::awaitFor;
using testsupport::waitUntil;

// The root view's notice and what feeds it, over a model, in a window.
const char *const kScene = R"qml(
import QtQuick
import Tavrilo.Ui
Item {
    id: root
    required property HubModel hubModel
    width: 200; height: 100
    ScreenReaderNotice {
        id: notice
        objectName: "notice"
        width: 1; height: 1
        Accessible.role: Accessible.Notification
        Accessible.name: notice.text
    }
    GateNotices { model: root.hubModel; onAnnounced: text => notice.announce(text) }
}
)qml";

class ScreenReaderNotices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(keyboardwindow::listenAsAScreenReader());
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_model->setMessage(QStringLiteral("Your Tavrilo workspace is ready."));
        QQmlComponent component(&m_engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/notice-test/Scene.qml")));
        m_root.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("hubModel"), QVariant::fromValue(m_model.get())}})));
        ASSERT_TRUE(m_root) << component.errorString().toStdString();
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_notice = m_root->findChild<ScreenReaderNotice *>(QStringLiteral("notice"));
        ASSERT_TRUE(m_notice);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->setParentItem(nullptr);
    }

    // Waits until `count` notices were heard in all.
    void hearUntil(qsizetype count)
    {
        ASSERT_TRUE(waitUntil([&] { return m_heard.notices().size() >= count; }))
            << "heard only: " << m_heard.notices().join(u'|').toStdString();
    }

    HeardNotices m_heard;
    std::unique_ptr<HubModel> m_model = sessiontest::makeModel();
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    ScreenReaderNotice *m_notice = nullptr;
};

// A gate, then the status line's sentence before the notice is shown: both are heard, in order, as
// one notice (the sentence replaced the gate's text before it was shown, and only it was spoken).
// Gates that arrive together are one notice with their count; an input request by its question.
// Each refusal of a press is heard, the same sentence again too; and what is announced while a
// notice is being read waits and is told after it, none of it lost. The last notice closes the
// list: nothing else was heard on the way.
TEST_F(ScreenReaderNotices, EachGateAndEachOutcomeIsHeardInOrder)
{
    EventProjection projection;
    projection.approvals = sessiontest::readyGates(1, QStringLiteral("prj-test"));
    projection.approvals[0].summary = QStringLiteral("Ship the --greeting option to every user of the tool");
    m_model->setEventProjection(projection);
    m_model->setMessage(QStringLiteral("Specialists connected."));
    ASSERT_NO_FATAL_FAILURE(hearUntil(1));

    QList<EventProjection::Approval> more = sessiontest::readyGates(4, QStringLiteral("prj-test"));
    projection.approvals.append(more.mid(1));
    m_model->setEventProjection(projection);
    ASSERT_NO_FATAL_FAILURE(hearUntil(2));

    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("req-1");
    request.mode = QStringLiteral("form");
    request.message = QStringLiteral("Which branch should the release use?");
    projection.elicitations.append(request);
    m_model->setEventProjection(projection);
    ASSERT_NO_FATAL_FAILURE(hearUntil(3));

    // Signed out, a pause is refused at once: twice the same sentence, heard twice.
    const auto pause = [&] {
        awaitFor(m_model->sendControl(NativeControls::Command::runState(QStringLiteral("prj-test"), QStringLiteral("paused"))));
    };
    pause();
    ASSERT_NO_FATAL_FAILURE(hearUntil(4));
    pause();
    ASSERT_NO_FATAL_FAILURE(hearUntil(5));

    m_notice->announce(QStringLiteral("First"));
    m_notice->announce(QStringLiteral("Second?"));
    m_notice->announce(QStringLiteral("Third"));
    ASSERT_NO_FATAL_FAILURE(hearUntil(6));

    const QString refused = QStringLiteral("Sign in before sending run controls, or wait for cleanup.");
    EXPECT_EQ(m_heard.notices().join(u'|').toStdString(),
              QStringList({QStringLiteral("Approval waiting: Ship the --greeting option to every\u2026 "
                                          "Specialists connected."),
                           QStringLiteral("3 approvals waiting, the first: Ship build 1 to the staging\u2026"),
                           QStringLiteral("Input request waiting: Which branch should the release use?"), refused,
                           refused, QStringLiteral("First. Second? Third.")})
                  .join(u'|')
                  .toStdString());
}
} // namespace
