#pragma once

// The workspace window as the program assembles it (the Secret Service keyring under
// with-keyring.sh, the browser-engine sign-in window), on a virtual X display, against the
// stand-in platform: the fixture every window test starts from.

#include "app/HubApplication.h"
#include "core/Json.h"
#include "session/HubModel.h"
#include "support/BrowserEngineStandIn.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace windowtest
{
using testsupport::awaitFor;
using testsupport::waitUntil;

inline const QString kClient = QStringLiteral("window-client");
inline const QString kReady = QStringLiteral("Your Tavrilo workspace is ready.");

[[maybe_unused]] inline ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new BrowserEngineStandIn);

inline Json membership(const char *tenant, const char *name, bool isDefault)
{
    return {{"tenantId", tenant}, {"tenantName", name}, {"role", "owner"}, {"isDefault", isDefault}};
}

// The variables of every `operation` request the stand-in received since `cursor`, in order.
inline std::vector<Json> variablesOf(const char *operation, qint64 cursor)
{
    std::vector<Json> found;
    for (const Json &entry : SharedStandIn::get().logEntries(cursor).entries)
        if (entry["kind"] == "graphql" && entry.value("operation", "") == operation)
            found.push_back(entry.value("variables", Json::object()));
    return found;
}

class HubWindow : public ::testing::Test
{
public:
    void SetUp() override
    {
        const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_appID = QStringLiteral("hubwin-") + unique;
        ASSERT_TRUE(m_project.isValid() && m_data.isValid());
        // The keyring keeps a sign-in per client: with a client of its own, no case starts signed in
        // by an earlier one. The cases are written for reduced motion (a project entered shows the
        // working screen at once), which the window reads once per process.
        const std::vector<std::pair<const char *, QByteArray>> environment{
            {"TAVRILO_APP_ID", m_appID.toUtf8()},
            {"TAVRILO_WORKSPACE_ROOT", QFile::encodeName(m_project.path())},
            {"TAVRILO_COGNITO_CLIENT_ID", (kClient + u'-' + unique).toUtf8()},
            {"TAVRILO_REDIRECT_URI", "tavrilo-code://auth/callback"},
            {"TAVRILO_REDUCE_MOTION", "1"},
            {"XDG_DATA_HOME", QFile::encodeName(m_data.path())}};
        for (const auto &[name, value] : environment)
            qputenv(name, value);
        Json scenario = extraScenario();
        scenario["signIn"] = {{"account", {{"default", {{"sub", m_appID.toStdString()}, {"workspace", "tenant-a"}}}}}};
        scenario["identity"] = {{"account", {{"default", {{"workspaces", workspaces()}}}}}};
        SharedStandIn::get().setScenario(scenario);
        m_cursor = SharedStandIn::get().logEntries().next;
    }
    void TearDown() override { QDir(QStringLiteral("/tmp/tavrilo/") + m_appID).removeRecursively(); }

    virtual Json extraScenario() const { return Json::object(); }
    // The account's workspaces; the first is where sign-in lands.
    virtual Json workspaces() const
    {
        return {membership("tenant-a", "Atlas", true), membership("tenant-c", "Cobalt", false)};
    }

    // GraphQL requests of `operation` the stand-in received since the test began.
    std::size_t requests(const char *operation) const
    {
        std::size_t found = 0;
        for (const Json &entry : SharedStandIn::get().logEntries(m_cursor).entries)
            if (entry["kind"] == "graphql" && entry.value("operation", "") == operation)
                ++found;
        return found;
    }

    // Opens the window and waits for start-up to report.
    void open(HubApplication &hub)
    {
        ASSERT_TRUE(hub.load());
        EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
        QQuickWindow *window = hub.window();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }, 20s));
        HubModel *model = hub.model();
        ASSERT_TRUE(waitUntil([&] { return model->message() == kReady; }, 30s)) << model->message().toStdString();
    }

    // Runs the application's loop and does `leave` (Ctrl+Q, the window closed) once it runs: the
    // hub quits through its guards, at once or when their clean-up has ended. A quit held back (a
    // clean-up that fails or never ends, a key the application does not take) fails the case with
    // what the window said, and ends the loop, which would otherwise run on until the program's time
    // limit. Returns the loop's exit status.
    int quitThrough(HubApplication &hub, const std::function<void()> &leave, const char *what) const
    {
        bool held = false;
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, [&held] {
            held = true;
            QCoreApplication::exit(1);
        });
        if (leave)
            QTimer::singleShot(0, hub.window(), leave);
        patience.start(testsupport::kPatience);
        const int status = hub.exec();
        HubModel *model = hub.model();
        EXPECT_FALSE(held) << what << " did not quit; clean-up owned: " << model->hasOwnedCleanup()
                           << ", closing: " << model->closingSession()
                           << ", guard waiting: " << hub.quitGuard().terminationPending()
                           << ", application active: " << (QGuiApplication::applicationState() == Qt::ApplicationActive)
                           << ", the status line: " << model->message().toStdString();
        return status;
    }

    // Closes the window, which quits a hub that owns nothing; the loop's exit status.
    int closeAndQuit(HubApplication &hub) const
    {
        QQuickWindow *window = hub.window();
        return quitThrough(hub, [window] { window->close(); }, "Closing the window");
    }

    // Signs in through the stand-in's hosted page in the browser-engine window, as the user does.
    void signIn(HubApplication &hub)
    {
        HubModel *model = hub.model();
        ASSERT_FALSE(model->controlsConnected()) << "started signed in: a sign-in of another case was restored";
        awaitFor(model->signIn(), 90s);
        EXPECT_EQ(model->message(), QStringLiteral("Signed in to your Tavrilo workspace."));
        ASSERT_TRUE(model->controlsConnected());
    }

    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = itemIfShown(name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    // The item named `name`, looked up among the window's objects and then along the visual tree
    // (a repeater's delegates are not its QObject children); null when there is none.
    QQuickItem *itemIfShown(const char *name, QQuickItem *under = nullptr) const
    {
        const QString wanted = QString::fromLatin1(name);
        if (!under) {
            if (auto *found = m_window->findChild<QQuickItem *>(wanted))
                return found;
            under = m_window->contentItem();
        }
        for (QQuickItem *child : under->childItems()) {
            if (child->objectName() == wanted)
                return child;
            if (QQuickItem *found = itemIfShown(name, child))
                return found;
        }
        return nullptr;
    }

    // Scrolls every area around `target` as little as brings it into view, as a user does before
    // pressing it (in a low window the working screen itself scrolls).
    static void scrollTo(QQuickItem *target)
    {
        for (QQuickItem *area = target->parentItem(); area; area = area->parentItem()) {
            if (!area->inherits("QQuickFlickable") || !area->property("interactive").toBool())
                continue;
            const QRectF box = target->mapRectToItem(area, QRectF(0, 0, target->width(), target->height()));
            const qreal y = area->property("contentY").toReal();
            const qreal below = box.bottom() - area->height();
            if (box.top() < 0)
                area->setProperty("contentY", y + box.top());
            else if (below > 0)
                area->setProperty("contentY", y + std::min(below, box.top()));
        }
    }

    // A left click in the middle of `target`, which must be shown and enabled.
    void click(QQuickItem *target) const
    {
        ASSERT_TRUE(target && target->isVisible() && target->isEnabled());
        scrollTo(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }

    struct WindowReading
    {
        QString text; // every recognised block, each followed by a line break
        Json issues;  // the copy defects reported
    };
    // What the hub's own vision command reads in `window` as it is drawn now. The picture is kept
    // as `<name>.png` in the folder HUB_KEEP_RENDERS names, when it is set.
    WindowReading readWindow(QQuickWindow *window, const QString &name) const
    {
        const QString shot = m_data.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window->grabWindow().save(shot));
        if (const QByteArray keep = qgetenv("HUB_KEEP_RENDERS"); !keep.isEmpty())
            QFile::copy(shot, QString::fromLocal8Bit(keep) + u'/' + name + QStringLiteral(".png"));
        QProcess vision;
        vision.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-hub"),
                     {QStringLiteral("--vision-analyze"), shot, QStringLiteral("--accurate")});
        EXPECT_TRUE(vision.waitForFinished(120000));
        EXPECT_EQ(vision.exitCode(), 0) << vision.readAllStandardError().toStdString();
        const Json report = json::tryParse(vision.readAllStandardOutput()).value_or(Json::object());
        WindowReading reading;
        for (const Json &block : report.value("ocrBlocks", Json::array()))
            reading.text += QString::fromStdString(block.value("text", std::string())) + u'\n';
        reading.issues = report.value("copyQuality", Json::object()).value("issues", Json::array());
        return reading;
    }

    // Types `text` into the item with the keyboard focus, one key press per character.
    void type(const QString &text) const
    {
        for (const QChar character : text)
            QTest::keyClick(m_window, character.toLatin1());
    }

protected:
    QString m_appID;
    QTemporaryDir m_project;
    QTemporaryDir m_data;
    qint64 m_cursor = 0;
    QQuickWindow *m_window = nullptr;
};
} // namespace windowtest
