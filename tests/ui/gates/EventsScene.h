#pragma once

// The events card as the working screen holds it, over a model of the test's own, made once and
// drawn, scrolled and pressed as often as a test needs; and the busy turn the section tests share.
#include "session/SessionTestSupport.h"
#include "ui/ApprovalFixture.h"
#include "ui/OffscreenReading.h"
#include "ui/gates/GatesPresenter.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace eventsscene
{
using namespace sessiontest;

// The events card as the working screen holds it, over a model of the test's own.
inline const char *const kSectionScene = R"qml(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: frame
    required property HubModel hubModel
    required property bool offscreen
    width: %1; height: %2
    color: HubPalette.paper
    HubViewState { id: state; objectName: "viewState"; model: frame.hubModel; offscreenExport: frame.offscreen }
    SectionCard {
        objectName: "card"
        label: "Events"
        anchors.fill: parent
        EventsSection { objectName: "section"; model: frame.hubModel; viewState: state }
    }
    %3
}
)qml";

// The window's keyboard handling, for a scene shown in a window as the user's is.
inline const char *const kKeys = R"qml(
    KeyboardFocus { objectName: "keys"; window: frame.Window.window; screen: frame }
)qml";

inline constexpr int kCardWidth = 560;
inline constexpr int kCardHeight = 900;

inline EventProjection::Position position(const QString &owner, const QString &text)
{
    return {owner + QStringLiteral("-1"), owner, text, QStringLiteral("High"), QStringLiteral("Schema"),
            QStringLiteral("None")};
}

// A turn with something in every block: an error and its review reason, four positions, three
// updates, two reasoning blocks, one undecided and one decided approval, an input request and
// evaluator results for the release checks.
inline EventProjection busyProjection()
{
    EventProjection p;
    p.latestErrorCode = QStringLiteral("ITERATION_CAP");
    p.turnCompleted = true;
    p.releaseAuthorized = false;
    for (const char *owner : {"tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer", "tavrilo_operator"})
        p.positions.append(position(QString::fromLatin1(owner),
                                    QStringLiteral("The parser should reject unknown keys and report each one.")));
    for (const char *agent : {"tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"}) {
        p.responseOrder.append(QString::fromLatin1(agent));
        p.responses.insert(QString::fromLatin1(agent), QStringLiteral("The build passes on every target."));
    }
    p.reasoning = {QStringLiteral("The linker flags are wrong. "), QStringLiteral("Check the release script next.")};
    const auto brief = [] {
        return approvalfixture::brief(QStringLiteral("session-1"), QStringLiteral("Add a parser for the settings file"));
    };
    EventProjection::Approval undecided = brief();
    EventProjection::Approval decided = brief();
    decided.id = QStringLiteral("approval-2");
    decided.toolUseID = QStringLiteral("tool-use-2");
    decided.tool = QStringLiteral("approve_deploy");
    decided.summary = QStringLiteral("Ship the parser");
    decided.decision = QStringLiteral("approved");
    p.approvals = {undecided, decided};
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("request-1");
    request.mode = QStringLiteral("url");
    request.message = QStringLiteral("Confirm the deployment target");
    p.elicitations.append(request);
    p.evaluators.insert(QStringLiteral("build-green"), true);
    p.evaluatorLabels.insert(QStringLiteral("build-green"), QStringLiteral("PASS"));
    p.evaluatorDetails.insert(QStringLiteral("build-green"), QStringLiteral("All targets built"));
    p.evaluators.insert(QStringLiteral("review-fidelity"), false);
    p.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("FAIL"));
    p.evaluatorDetails.insert(QStringLiteral("review-fidelity"), QStringLiteral("The answer cites a file never read."));
    return p;
}

// Seven journal events, oldest first.
inline QList<WorkspaceEvent> sevenEvents()
{
    QList<WorkspaceEvent> events;
    const char *kinds[] = {"plan", "usage", "metadata", "hook", "check_release", "workspace.connected", "done"};
    int n = 0;
    for (const char *kind : kinds)
        events.append(event(QString::number(++n), kind));
    return events;
}

// The events card over `model`, made once and drawn as often as a test needs.
class Scene
{
public:
    // With `keys`, the window's keyboard handling follows the focus as in the window.
    Scene(HubModel &model, bool offscreenExport, QSize size = {kCardWidth, kCardHeight}, bool keys = false)
        : m_size(size)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData(QString::fromLatin1(kSectionScene)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(keys ? QString::fromLatin1(kKeys) : QString())
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/gates-render-test/Scene.qml")));
        m_created.reset(component.isReady() ? component.createWithInitialProperties(
                                                  {{QStringLiteral("hubModel"), QVariant::fromValue(&model)},
                                                   {QStringLiteral("offscreen"), offscreenExport}})
                                            : nullptr);
        m_root = qobject_cast<QQuickItem *>(m_created.get());
        EXPECT_TRUE(m_root) << qPrintable(component.errorString());
    }

    // The object called `name`: a child of the scene, or an item of it (the gates list's rows are
    // items of the list, not its children).
    template <typename T = QQuickItem> T *find(const QString &name) const
    {
        if (!m_root)
            return nullptr;
        if (T *child = m_root->findChild<T *>(name))
            return child;
        QList<QQuickItem *> items{m_root};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == name)
                if (T *found = qobject_cast<T *>(items[i]))
                    return found;
            items.append(items[i]->childItems());
        }
        return nullptr;
    }
    GatesPresenter *gates() const { return find<GatesPresenter>(QStringLiteral("gates")); }
    HubViewState *viewState() const { return find<HubViewState>(QStringLiteral("viewState")); }
    // Brings row `row` of the gates content into view (the list builds it) and returns its item.
    QQuickItem *reach(const QString &row) const
    {
        QQuickItem *list = find(QStringLiteral("gatesViewport"));
        const int index = int(rowKeys().indexOf(row));
        EXPECT_GE(index, 0) << row.toStdString();
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /*Beginning*/));
        QMetaObject::invokeMethod(list, "forceLayout");
        return find(row);
    }
    QQuickItem *root() const { return m_root; }
    // The keys of the gates content's rows, as the presenter gives them.
    QStringList rowKeys() const
    {
        QStringList keys;
        for (const KeyedListModel::Row &row : gates()->contentRows()->rows())
            keys.append(row.key);
        return keys;
    }
    // Lays the card out and draws it; the items keep the geometry of this drawing.
    QImage draw()
    {
        EXPECT_TRUE(m_root);
        const QImage image = m_root ? offscreen::render(m_root, m_size.width(), m_size.height()) : QImage();
        EXPECT_TRUE(m_watched.warnings.isEmpty()) << m_watched.warnings.join(u'\n').toStdString();
        return image;
    }

private:
    QSize m_size;
    offscreen::WatchedEngine m_watched;
    std::unique_ptr<QObject> m_created;
    QQuickItem *m_root = nullptr;
};

// The events card over `model` in a window of its own, as the working screen shows it.
class SectionWindow
{
public:
    explicit SectionWindow(HubModel &model) : m_scene(model, false)
    {
        m_window.resize(kCardWidth, kCardHeight);
        if (m_scene.root())
            m_scene.root()->setParentItem(m_window.contentItem());
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    ~SectionWindow()
    {
        if (m_scene.root())
            m_scene.root()->setParentItem(nullptr);
    }

    const Scene &scene() const { return m_scene; }
    QQuickWindow &window() { return m_window; }

    // Every item built under `under` (the window's whole tree by default, pop-ups included).
    QList<QQuickItem *> items(QQuickItem *under = nullptr) const
    {
        QList<QQuickItem *> all{under ? under : m_window.contentItem()};
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all[i]->childItems());
        return all;
    }
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        for (QQuickItem *item : items(under))
            if (item->objectName() == name && item->isVisible())
                return item;
        return nullptr;
    }
    QQuickItem *reach(const QString &row) const { return m_scene.reach(row); }
    // The window as drawn now, kept as `<name>.png` in the folder HUB_KEEP_RENDERS names, when set.
    void keep(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("HUB_KEEP_RENDERS"); !folder.isEmpty())
            m_window.grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }
    static void press(QQuickItem *button)
    {
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    }

private:
    Scene m_scene;
    QQuickWindow m_window;
};

} // namespace eventsscene
