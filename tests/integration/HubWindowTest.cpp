#include "integration/WindowFixture.h"

#include "app/HubApplication.h"
#include "cloud/HubNetwork.h"
#include "core/HubConfiguration.h"
#include "integration/ScriptedTurn.h"
#include "platform/SecretServiceKeyring.h"
#include "session/HubModel.h"
#include "session/ProjectModelSupport.h"
#include "support/BrowserEngineStandIn.h"
#include "support/FollowingWebSession.h"
#include "support/TestSupport.h"
#include "ui/ImageDifference.h"
#include "ui/shared/HubViewState.h"
#include "workspace/NativeDocuments.h"
#include "workspace/ShellLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <tuple>
#include <vector>

#include <csignal>
#include <ctime>

using namespace windowtest;

namespace
{
TEST_F(HubWindow, OpensShowsTheWorkspaceReadyAndSignsIn)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    QQuickWindow *window = hub.window();
    EXPECT_EQ(window->title(), QStringLiteral("Tavrilo · Workspace"));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 700));
    EXPECT_GE(window->width(), 1000);
    EXPECT_GE(window->height(), 700);
    const QWindowList windows = QGuiApplication::topLevelWindows();
    EXPECT_EQ(
        std::count_if(windows.cbegin(), windows.cend(),
                      [](QWindow *w) { return w->isVisible() && w->objectName() == QStringLiteral("workspace"); }),
        1);

    // What the user sees, read back and checked with the hub's own vision command.
    const WindowReading seen = readWindow(window, QStringLiteral("window"));
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Tavrilo"))) << seen.text.toStdString();
    // The brand's 9-point "CODE" is below what recognition reads at the window's scale; its word
    // and the status line are checked.
    EXPECT_TRUE(seen.text.contains(QStringLiteral("workspace is ready"))) << seen.text.toStdString();
    EXPECT_TRUE(seen.issues.empty()) << seen.issues.dump();

    ASSERT_NO_FATAL_FAILURE(signIn(hub));

    // Entering a project shows the working screen in place of the landing selector; under reduced
    // motion at once and without offset. It is made when first entered, and kept.
    auto *landing = window->findChild<QQuickItem *>(QStringLiteral("landingSelector"));
    auto *working = window->findChild<QQuickItem *>(QStringLiteral("workingScreen"));
    ASSERT_TRUE(landing && working);
    EXPECT_TRUE(landing->isVisible());
    EXPECT_FALSE(working->isVisible());
    EXPECT_FALSE(working->property("item").value<QObject *>());
    hub.model()->setSelectedProfile(true);
    EXPECT_FALSE(landing->isVisible());
    EXPECT_TRUE(working->isVisible());
    EXPECT_EQ(working->opacity(), 1.0);
    EXPECT_EQ(working->y(), 0.0);
    auto *made = working->property("item").value<QQuickItem *>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), working->size());
    hub.model()->setSelectedProfile(false);
    EXPECT_TRUE(landing->isVisible());
    EXPECT_FALSE(working->isVisible());
    EXPECT_EQ(working->property("item").value<QQuickItem *>(), made);

    // The composer's primary button follows the rules as the user types.
    QObject *view = window->findChild<QObject *>(QStringLiteral("hubView"));
    ASSERT_TRUE(view);
    auto *state = view->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    state->setInterjectionText(QStringLiteral(" \n "));
    state->openComposer(true);
    QObject *primary = window->findChild<QObject *>(QStringLiteral("composerPrimary"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("Queue interjection"));
    EXPECT_FALSE(primary->property("enabled").toBool());
    state->setInterjectionText(QStringLiteral("  go on "));
    EXPECT_TRUE(primary->property("enabled").toBool());
    state->cancelComposer();
    state->openComposer(false);
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("Save task"));
    state->cancelComposer();

    // Closing the window with nothing owned quits the hub.
    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_EQ(hub.exec(), 0);
}

// The program as a desktop starts it, with the sign-in of an earlier run, prints nothing: no line of
// its own, and none of the toolkit's (the browser engine's types, which print warnings when they are
// loaded, load only with the first web view).
TEST_F(HubWindow, AStartPrintsNothing)
{
    CognitoLogin login(
        std::make_shared<SecretServiceKeyring>(), [] { return std::make_unique<FollowingWebSession>(); },
        HubNetwork::shared().session());
    awaitFor(login.login(HubConfiguration(HubConfiguration::configuredEnvironment())), 30s);
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("TAVRILO_REDUCE_MOTION"));
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-hub"), {});
    ASSERT_TRUE(program.waitForStarted());
    // Started, signed in and polling: the start-up's record is in the journal.
    const QString journal = QStringLiteral("/tmp/tavrilo/") + m_appID;
    ASSERT_TRUE(waitUntil(
        [&] {
            QDirIterator files(journal, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                if (testsupport::readFile(files.next()).contains("workspace.connected"))
                    return true;
            return false;
        },
        30s))
        << program.readAllStandardError().toStdString();
    QTest::qWait(2000);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
}

// With nothing changing, the working screen draws nothing: no frame while the lanes rest (no
// specialist working, motion not reduced), the poll loop runs and the view state holds still; a
// change is drawn and the window rests again.
TEST_F(HubWindow, AnIdleWorkingScreenDrawsNoFrames)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_window = hub.window();
    auto *state =
        m_window->findChild<QObject *>(QStringLiteral("hubView"))->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    state->setReduceMotion(false);
    HubModel *model = hub.model();
    EventProjection projection;
    projection.responses.insert(QStringLiteral("tavrilo_builder"),
                                QStringLiteral("The parser reads the settings file."));
    model->setEventProjection(projection);
    model->setSelectedProfile(true);

    int frames = 0;
    QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [&frames] { ++frames; });
    const auto framesWithin = [&](std::chrono::milliseconds period) {
        frames = 0;
        QTest::qWait(int(period.count()));
        return frames;
    };
    // The switch to the working screen animates; once it has ended (a loaded machine may draw no
    // frame for a while in the middle of it), the window comes to rest, and stays there across
    // several passes of the poll loop.
    QQuickItem *working = item("workingScreen");
    ASSERT_TRUE(waitUntil([&] { return working->isVisible() && working->opacity() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return framesWithin(500ms) == 0; }));
    EXPECT_EQ(framesWithin(2s), 0);

    // A change is drawn, however late, and the window rests again.
    frames = 0;
    model->setMessage(QStringLiteral("Checked the settings file."));
    EXPECT_TRUE(waitUntil([&] { return frames >= 1; })) << "the change was not drawn";
    ASSERT_TRUE(waitUntil([&] { return framesWithin(500ms) == 0; }));
    EXPECT_EQ(framesWithin(1500ms), 0);

    QTimer::singleShot(0, m_window, [this] { m_window->close(); });
    EXPECT_EQ(hub.exec(), 0);
}

// Everything the landing screen can press, driven by the mouse and the keyboard: sign in, switch
// workspace, choose a folder in the folder dialog, open a repository through the form (a rejected
// address first, then a fixture repository cloned by the companion), enter the working screen.
class LandingWindow : public HubWindow
{
protected:
    void SetUp() override
    {
        HubWindow::SetUp();
        // https://git.fixture.test/ leads, through git's own address rewriting, to local repositories.
        projectmodel::makeRepository(m_remotes.filePath(QStringLiteral("shop.git")),
                                     {{QStringLiteral("README"), "shop\n"}});
        QDir().mkpath(m_config.filePath(QStringLiteral("git")));
        testsupport::writeFile(m_config.filePath(QStringLiteral("git/config")),
                               "[url \"file://" + m_remotes.path().toUtf8() +
                                   "/\"]\n\tinsteadOf = https://git.fixture.test/\n");
    }

    // The entry titled `title` of the open menu, once the menu has grown to show it.
    QQuickItem *menuEntry(const QString &title) const
    {
        for (QQuickItem *candidate : m_window->findChildren<QQuickItem *>())
            if (candidate->inherits("QQuickMenuItem") && candidate->isVisible() &&
                candidate->property("text").toString() == title && candidate->parentItem() &&
                candidate->parentItem()->parentItem() &&
                candidate->mapToItem(candidate->parentItem()->parentItem(), QPointF(0, candidate->height())).y() <=
                    candidate->parentItem()->parentItem()->height())
                return candidate;
        return nullptr;
    }

    // Answers the folder chooser that is open with `folder`, as a user going there and pressing
    // Choose (the folder shown is chosen when no subfolder is picked).
    void answerFolderDialog(const QString &folder) const
    {
        QObject *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QObject *child : m_window->findChildren<QObject *>()) {
                if (child->objectName() == QLatin1StringView("folderChooser") && child->property("opened").toBool())
                    dialog = child;
            }
            return dialog != nullptr;
        }));
        ASSERT_TRUE(dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder)));
        ASSERT_EQ(dialog->property("selectedFolder").toUrl(), QUrl::fromLocalFile(folder));
        QMetaObject::invokeMethod(dialog, "accept");
    }

    QString root() const
    {
        const HubModel *model = m_hub->model();
        return model->configuration() ? model->configuration()->root : QString();
    }

    QTemporaryDir m_remotes;
    QTemporaryDir m_config;
    QTemporaryDir m_folders;
    projectmodel::EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", QFile::encodeName(m_config.path())};
    projectmodel::EnvironmentSetting m_companion{"TAVRILO_CODE_CLI", projectmodel::companionProgram().toUtf8()};
    HubApplication *m_hub = nullptr;
};

TEST_F(LandingWindow, SignsInSwitchesWorkspaceChoosesAFolderOpensARepositoryAndEnters)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_hub = &hub;
    m_window = hub.window();
    // Tall enough for the whole column with the repository form.
    m_window->resize(1280, 960);
    ASSERT_TRUE(waitUntil([&] { return item("repositoryForm") && item("landingSelector")->height() == 960; }));
    HubModel *model = hub.model();

    ASSERT_NO_FATAL_FAILURE(click(item("signIn")));
    ASSERT_TRUE(waitUntil([&] { return model->message() == QStringLiteral("Signed in to your Tavrilo workspace."); },
                          90s))
        << model->message().toStdString();
    EXPECT_EQ(item("signIn")->property("text").toString(), QStringLiteral("Refresh account"));
    EXPECT_TRUE(item("identityLine")->isVisible());

    ASSERT_NO_FATAL_FAILURE(click(item("workspaceMenu")));
    QQuickItem *cobalt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (cobalt = menuEntry(QStringLiteral("Cobalt"))) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(click(cobalt));
    ASSERT_TRUE(waitUntil([&] { return model->message() == QStringLiteral("Workspace changed to Cobalt"); }, 30s))
        << model->message().toStdString();
    EXPECT_EQ(item("workspaceMenu")->property("text").toString(), QStringLiteral("Cobalt"));

    const QString chosen = QDir(m_folders.path()).canonicalPath() + QStringLiteral("/atlas-web");
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_NO_FATAL_FAILURE(click(item("chooseProject")));
    ASSERT_NO_FATAL_FAILURE(answerFolderDialog(chosen));
    ASSERT_TRUE(waitUntil([&] { return root() == chosen; }, 30s)) << model->message().toStdString();
    EXPECT_EQ(item("projectName")->property("text").toString(), QStringLiteral("atlas-web"));

    // The form hands the address over as typed, on Return in a field as on its button; the opening
    // refuses it in the status line and the fields keep what was typed.
    ASSERT_NO_FATAL_FAILURE(click(item("repositoryToggle")));
    ASSERT_TRUE(item("repositoryForm")->isVisible());
    ASSERT_NO_FATAL_FAILURE(click(item("repositoryAddress")));
    type(QStringLiteral("http://git.fixture.test/shop.git"));
    QTest::keyClick(m_window, Qt::Key_Return);
    const QString rejected = QStringLiteral(
        "Use an HTTPS repository address without embedded credentials, query parameters, or fragments.");
    ASSERT_TRUE(waitUntil([&] { return item("statusLine")->property("text").toString() == rejected; }))
        << model->message().toStdString();
    EXPECT_EQ(item("repositoryAddress")->property("text").toString(), QStringLiteral("http://git.fixture.test/shop.git"));

    ASSERT_NO_FATAL_FAILURE(click(item("repositoryAddress")));
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral(" https://git.fixture.test/shop.git "));
    ASSERT_NO_FATAL_FAILURE(click(item("repositoryRef")));
    type(QStringLiteral("main"));
    ASSERT_NO_FATAL_FAILURE(click(item("repositoryOpen")));
    const QString parent = QDir(m_folders.path()).canonicalPath() + QStringLiteral("/checkouts");
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_NO_FATAL_FAILURE(answerFolderDialog(parent));
    ASSERT_TRUE(waitUntil([&] { return model->message() == QStringLiteral("Repository project selected."); }, 60s))
        << model->message().toStdString();
    EXPECT_EQ(root(), parent + QStringLiteral("/shop"));
    EXPECT_TRUE(QFile::exists(parent + QStringLiteral("/shop/README")));
    EXPECT_EQ(item("projectName")->property("text").toString(), QStringLiteral("shop"));
    EXPECT_TRUE(item("repositoryForm")->isVisible());
    EXPECT_EQ(item("repositoryAddress")->property("text").toString(),
              QStringLiteral(" https://git.fixture.test/shop.git "));

    ASSERT_NO_FATAL_FAILURE(click(item("projectCard")));
    EXPECT_TRUE(model->selectedProfile());
    EXPECT_TRUE(item("workingScreen")->isVisible());
    EXPECT_FALSE(item("landingSelector")->isVisible());
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();

    QTimer::singleShot(0, m_window, [this] { m_window->close(); });
    EXPECT_EQ(hub.exec(), 0);
}

// The window opens where it was last closed: the first time at the first-start size the screen
// allows (a 1280 x 1024 display: 1280 x 900), the next time at the size and place it was closed at.
TEST_F(HubWindow, OpensWhereItWasLastClosed)
{
    QSize closedAt;
    QPoint closedWhere;
    {
        HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
        ASSERT_NO_FATAL_FAILURE(open(hub));
        QQuickWindow *window = hub.window();
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_EQ(window->size(), QSize(1440, 900).boundedTo(screen.size()).expandedTo(QSize(1000, 700)));
        closedAt = QSize(1100, 760);
        closedWhere = screen.topLeft() + QPoint(40, 30);
        window->setGeometry(QRect(closedWhere, closedAt));
        ASSERT_TRUE(waitUntil([&] { return window->size() == closedAt; }, 10s));
        QTimer::singleShot(0, window, [window] { window->close(); });
        EXPECT_EQ(hub.exec(), 0);
    }
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    EXPECT_EQ(hub.window()->size(), closedAt);
    EXPECT_EQ(hub.window()->position(), closedWhere);
    QTimer::singleShot(0, hub.window(), [&hub] { hub.window()->close(); });
    EXPECT_EQ(hub.exec(), 0);
}

// Workspace names come from the platform. One that holds an image tag is a name like any other:
// the window signs in to it, shows it as typed in the header and in both workspace menus, and goes
// on (such a name once crashed the hub on every start).
class MarkedUpWorkspaceWindow : public HubWindow
{
public:
    static constexpr const char *kName = "Acme <img src=\"x.png\">";

    Json workspaces() const override
    {
        return {membership("tenant-a", kName, true), membership("tenant-c", "Cobalt <b>bold</b>", false)};
    }

    // The entry of an open menu whose drawn text is `title`.
    QQuickItem *shownEntry(const QString &title) const
    {
        for (QQuickItem *candidate : m_window->findChildren<QQuickItem *>()) {
            if (!candidate->inherits("QQuickMenuItem") || !candidate->isVisible())
                continue;
            const auto *label = candidate->property("contentItem").value<QQuickItem *>();
            if (label && label->property("text").toString() == title)
                return candidate;
        }
        return nullptr;
    }
};

TEST_F(MarkedUpWorkspaceWindow, AnImageTagInTheWorkspaceNameIsShownAsTyped)
{
    const QString name = QString::fromLatin1(kName);
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    m_window = hub.window();
    m_window->resize(1280, 900);
    ASSERT_NO_FATAL_FAILURE(signIn(hub));
    HubModel *model = hub.model();
    ASSERT_EQ(model->tenantName(), name);

    // The landing selector's workspace menu.
    ASSERT_NO_FATAL_FAILURE(click(item("workspaceMenu")));
    ASSERT_TRUE(waitUntil([&] { return shownEntry(name) && shownEntry(QStringLiteral("Cobalt <b>bold</b>")); }));
    QTest::keyClick(m_window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownEntry(name); }));

    // The header of the working screen, and its menu open.
    model->setSelectedProfile(true);
    ASSERT_NO_FATAL_FAILURE(click(item("headerWorkspaceMenu")));
    const QString title = name + QStringLiteral(" \u00B7 owner");
    ASSERT_TRUE(waitUntil([&] { return shownEntry(title) != nullptr; }));
    EXPECT_EQ(item("headerWorkspaceTitle")->property("text").toString(), title);
    const QString seen = readWindow(m_window, QStringLiteral("marked-up-workspace")).text;
    EXPECT_TRUE(seen.contains(QStringLiteral("<img src=")) && seen.contains(QStringLiteral("Cobalt <b>bold")))
        << seen.toStdString();
    QTest::keyClick(m_window, Qt::Key_Escape);
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
    QTimer::singleShot(0, m_window, [this] { m_window->close(); });
    EXPECT_EQ(hub.exec(), 0);
}

// A turn that stays running: once the start is in, four roles work in parallel and two tool calls
// run (so the tool picker shows), and nothing ends them.
class LiveSession : public HubWindow
{
public:
    Json extraScenario() const override
    {
        using scriptedturn::send;
        using scriptedturn::sessionFrame;
        const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
        const Json frames{
            send(sessionFrame(1, "metadata",
                              {{"working", working}, {"parallel", true}, {"outputTokens", 1200}, {"latencyMs", 4000}},
                              "tavrilo_liaison"),
                 300),
            send(sessionFrame(2, "text", {{"text", "Reading the build log."}}, "tavrilo_architect")),
            send(sessionFrame(
                3, "tool_start",
                {{"id", "toolu-b"}, {"name", "tavrilo_build_shell_run"}, {"input", {{"command", "make"}}}})),
            send(
                sessionFrame(4, "tool_start", {{"id", "toolu-a"}, {"name", "tavrilo_read_file"}}, "tavrilo_reviewer"))};
        return {{"turn", {{"*", {{"default", Json::object()}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", frames}}}}}}}};
    }

    // Waits for the composer sheet to open with its text ready for typing: the user types at once.
    void focusComposer()
    {
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *text = itemIfShown("composerText");
            return text && text->isVisible() && text->window() == m_window && text->height() > 0;
        }));
        ASSERT_TRUE(waitUntil([&] { return item("composerText")->hasActiveFocus(); }));
    }

    // Opens the window, signs in and starts the turn, which then runs until it is stopped.
    void startTurn(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        ASSERT_NO_FATAL_FAILURE(signIn(hub));
        HubModel *model = hub.model();
        model->setPrompt(QStringLiteral("Fix the failing build"));
        awaitFor(model->execute(), 20s);
        ASSERT_TRUE(model->hasOwnedCleanup()) << model->message().toStdString();
    }

    // Whether the composer sheet has gone, so that clicks reach the working screen again.
    bool composerGone() const
    {
        QQuickItem *text = itemIfShown("composerText");
        return !text || !text->isVisible();
    }
};

TEST_F(LiveSession, SigtermStopsTheSessionOnceThenTheHubQuits)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    // The first signal starts the clean-up; a second one while it runs starts nothing more.
    int signalsSent = 0;
    QObject::connect(model, &HubModel::closingSessionChanged, model, [&] {
        if (model->closingSession() && signalsSent == 1) {
            ++signalsSent;
            std::raise(SIGTERM);
        }
    });
    QTimer::singleShot(0, model, [&] {
        ++signalsSent;
        std::raise(SIGTERM);
    });
    EXPECT_EQ(hub.exec(), 0);
    EXPECT_EQ(signalsSent, 2);
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_EQ(requests("NativeStop"), 1u);
}

// What the session manager's requests reach the hub as, on xcb: a save (with or without a logout to
// follow) is the application's commitDataRequest and saveStateRequest, and the desktop saving its
// session leaves the hub and its turn running. The end of the session is the manager's die request,
// which Qt delivers as QEvent::Quit to the application: it closes the window, whose guard stops the
// turn once before the hub quits.
TEST_F(LiveSession, ASessionSaveKeepsTheTurnAndTheEndOfTheSessionStopsItOnce)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    auto *manager = qGuiApp->findChild<QSessionManager *>();
    ASSERT_TRUE(manager);
    Q_EMIT qGuiApp->commitDataRequest(*manager);
    Q_EMIT qGuiApp->saveStateRequest(*manager);
    EXPECT_FALSE(hub.quitGuard().terminationPending());
    EXPECT_FALSE(model->closingSession());
    EXPECT_TRUE(model->running());
    EXPECT_TRUE(hub.window()->isVisible());

    QTimer::singleShot(0, model, [] {
        QEvent die(QEvent::Quit);
        QCoreApplication::sendEvent(qGuiApp, &die);
    });
    EXPECT_EQ(hub.exec(), 0);
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_EQ(requests("NativeStop"), 1u);
}
} // namespace

namespace
{
// The variables of every `operation` request the stand-in received since `cursor`, in order.
std::vector<Json> variablesOf(const char *operation, qint64 cursor)
{
    std::vector<Json> found;
    for (const Json &entry : SharedStandIn::get().logEntries(cursor).entries)
        if (entry["kind"] == "graphql" && entry.value("operation", "") == operation)
            found.push_back(entry.value("variables", Json::object()));
    return found;
}

// What the window shows inside `item`, as the screen has it now.
QImage shotOf(QQuickWindow *window, QQuickItem *item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal scale = window->effectiveDevicePixelRatio();
    const QRect pixels(QPointF(area.topLeft() * scale).toPoint(), QPointF(area.bottomRight() * scale).toPoint());
    return window->grabWindow().copy(pixels).convertToFormat(QImage::Format_RGBA8888);
}

// The entry titled `title` of the open popup of `comboBox`, once it is shown.
QQuickItem *popupEntry(QQuickItem *comboBox, const QString &title)
{
    auto *popup = comboBox->property("popup").value<QObject *>();
    if (!popup || !popup->property("opened").toBool())
        return nullptr;
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *under) -> QQuickItem * {
        for (QQuickItem *child : under->childItems()) {
            if (child->inherits("QQuickAbstractButton") && child->isVisible() && child->property("text") == title)
                return child;
            if (QQuickItem *found = find(child))
                return found;
        }
        return nullptr;
    };
    return content ? find(content) : nullptr;
}

// A whole turn steered with the working screen's own controls, by mouse and keyboard: the task typed
// into the composer, run; the roster's lanes move while the specialists work; an interjection typed
// and queued; pause and resume; one of two running tool calls chosen in the picker and skipped;
// stop. The platform sees one start, one stop and each control once, for the session started.
TEST_F(LiveSession, AWholeTurnIsSteeredFromTheWorkingScreen)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    ASSERT_NO_FATAL_FAILURE(signIn(hub));
    HubModel *model = hub.model();
    m_window = hub.window();
    m_window->resize(1280, 960);
    auto *state =
        m_window->findChild<QObject *>(QStringLiteral("hubView"))->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    // The suite runs under reduced motion, where the lanes hold still; here the desktop animates.
    state->setReduceMotion(false);
    model->setSelectedProfile(true);
    ASSERT_TRUE(waitUntil([&] { return item("workingScreen")->isVisible() && item("workingScreen")->height() > 900; }));
    EXPECT_FALSE(item("runButton")->isEnabled()); // no task yet

    ASSERT_NO_FATAL_FAILURE(click(item("taskButton")));
    ASSERT_NO_FATAL_FAILURE(focusComposer());
    type(QStringLiteral("Fix the failing build"));
    ASSERT_NO_FATAL_FAILURE(click(item("composerPrimary")));
    ASSERT_TRUE(waitUntil([&] { return composerGone() && item("runButton")->isEnabled(); }));
    EXPECT_EQ(model->prompt(), QStringLiteral("Fix the failing build"));

    ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
    ASSERT_TRUE(waitUntil([&] { return model->hasOwnedCleanup() && model->running(); }, 20s))
        << model->message().toStdString();
    const QString session = model->sessionID();
    const Json inSession{{"sessionId", session.toStdString()}};
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));
    EXPECT_FALSE(item("runButton")->isEnabled()); // one turn at a time

    // The specialists' frames arrive: the roster counts them and the lanes animate.
    ASSERT_TRUE(waitUntil(
        [&] { return item("roundWidthValue")->property("text").toString() == QStringLiteral("3 / 5 specialists"); },
        20s))
        << item("roundWidthValue")->property("text").toString().toStdString();
    QQuickItem *lanes = item("lanes");
    const QRectF lanesArea = lanes->mapRectToScene(QRectF(0, 0, lanes->width(), lanes->height()));
    ASSERT_TRUE(QRectF(0, 0, m_window->width(), m_window->height()).contains(lanesArea));
    const QImage before = shotOf(m_window, lanes);
    QTest::qWait(200);
    // Frames some hundred milliseconds apart; on a busy machine the next drawn frame may come later.
    QImage after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = shotOf(m_window, lanes);
            return largestDifference(before, after) > 0;
        },
        10s))
        << "the lanes did not move";

    ASSERT_NO_FATAL_FAILURE(click(item("interjectButton")));
    ASSERT_NO_FATAL_FAILURE(focusComposer());
    EXPECT_TRUE(state->composingInterjection());
    type(QStringLiteral("Keep the old flag"));
    ASSERT_NO_FATAL_FAILURE(click(item("composerPrimary")));
    ASSERT_TRUE(waitUntil([&] { return !variablesOf("NativeInterject", m_cursor).empty() && composerGone(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(variablesOf("NativeInterject", m_cursor).at(0)["input"],
              (Json{{"sessionId", session.toStdString()}, {"text", "Keep the old flag"}}));

    // Pause, then resume once the pause is in: the button and the status word follow the platform.
    ASSERT_TRUE(waitUntil([&] { return item("pauseButton")->isEnabled(); }, 20s));
    EXPECT_EQ(item("pauseButton")->property("text").toString(), QStringLiteral("Pause"));
    ASSERT_NO_FATAL_FAILURE(click(item("pauseButton")));
    ASSERT_TRUE(waitUntil([&] { return model->operatorPaused() && item("pauseButton")->isEnabled(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(item("pauseButton")->property("text").toString(), QStringLiteral("Resume"));
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Paused"));
    ASSERT_NO_FATAL_FAILURE(click(item("pauseButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->operatorPaused() && item("pauseButton")->isEnabled(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));
    const std::vector<Json> runStates = variablesOf("NativeRunState", m_cursor);
    ASSERT_EQ(runStates.size(), 2u);
    EXPECT_EQ(runStates[0]["input"].value("state", ""), "paused");
    EXPECT_EQ(runStates[1]["input"].value("state", ""), "running");

    // Two calls run: Skip waits for a choice in the picker, which lists them.
    QQuickItem *picker = item("toolPicker");
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible(); }, 20s));
    EXPECT_FALSE(item("skipButton")->isEnabled());
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Choose tool"));
    EXPECT_EQ(model->activeToolsModel()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(click(picker));
    QQuickItem *builderCall = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (builderCall = popupEntry(picker, QStringLiteral("tavrilo_builder · tavrilo_build_shell_run"))) !=
               nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(click(builderCall));
    ASSERT_TRUE(waitUntil([&] { return item("skipButton")->isEnabled(); }));
    EXPECT_EQ(model->selectedSkipID(), QStringLiteral("toolu-b"));
    ASSERT_NO_FATAL_FAILURE(click(item("skipButton")));
    ASSERT_TRUE(
        waitUntil([&] { return !variablesOf("NativeSkip", m_cursor).empty() && !model->controlInFlight(); }, 20s))
        << model->message().toStdString();
    const Json skipped = variablesOf("NativeSkip", m_cursor).at(0)["input"];
    EXPECT_EQ(skipped.value("sessionId", ""), session.toStdString());
    EXPECT_EQ(skipped.value("toolUseId", ""), "toolu-b");
    EXPECT_EQ(skipped.value("tool", ""), "tavrilo_build_shell_run");

    ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->hasOwnedCleanup() && !model->closingSession(); }, 30s))
        << model->message().toStdString();
    EXPECT_TRUE(waitUntil([&] { return requests("NativeStop") == 1; }, 10s)) << requests("NativeStop");
    EXPECT_EQ(variablesOf("NativeStop", m_cursor).at(0), inSession);
    EXPECT_EQ(requests("NativeStart"), 1u);
    EXPECT_EQ(requests("NativeInterject"), 1u);
    EXPECT_EQ(requests("NativeRunState"), 2u);
    EXPECT_EQ(requests("NativeSkip"), 1u);
    EXPECT_NE(item("statusWord")->property("text").toString(), QStringLiteral("Runtime active"));

    QTimer::singleShot(0, m_window, [this] { m_window->close(); });
    EXPECT_EQ(hub.exec(), 0);
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
}
} // namespace

namespace
{
// The text of the window's item named `name`; empty when there is none.
QString textOf(QQuickWindow *window, const char *name)
{
    auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QString();
}

// A live turn that asks for input twice, offers a live browser and stays running, driven through the
// documents card and the input requests card with the mouse and the keyboard. The project folder
// is read by the companion program for the changes tab.
class WorkingMaterialWindow : public HubWindow
{
public:
    Json extraScenario() const override
    {
        const auto form = [](const char *id, const char *message, const char *field) {
            return Json{{"requestId", id},
                        {"params",
                         {{"mode", "form"},
                          {"message", message},
                          {"requestedSchema", {{"properties", {{field, {{"type", "string"}}}}}}}}},
                        {"requestState", std::string("state-") + id}};
        };
        return {{"turn",
                 {{"*",
                   {{"default",
                     {{"elicitations", {form("req-1", "Which branch?", "branch"), form("req-2", "Which tag?", "tag")}},
                      {"browserAvailable", true}}}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", Json::array()}}}}}}}};
    }

    // Opens the window, signs in and starts a turn from the working screen.
    void startTurn(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        ASSERT_NO_FATAL_FAILURE(signIn(hub));
        m_window = hub.window();
        m_window->resize(1280, 960);
        HubModel *model = hub.model();
        model->setSelectedProfile(true);
        model->setPrompt(QStringLiteral("Fix the failing build"));
        ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
        ASSERT_TRUE(waitUntil([&] { return model->hasOwnedCleanup() && model->running(); }, 20s))
            << model->message().toStdString();
    }

    // Stops the turn, closes the window and checks the hub's QML said nothing.
    void finish(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
        ASSERT_TRUE(waitUntil([&] { return !hub.model()->hasOwnedCleanup() && !hub.model()->closingSession(); }, 30s))
            << hub.model()->message().toStdString();
        QTimer::singleShot(0, m_window, [this] { m_window->close(); });
        EXPECT_EQ(hub.exec(), 0);
        EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
    }

    // The log entries of `kind` the stand-in wrote since the test began.
    std::vector<Json> entries(const char *kind) const
    {
        std::vector<Json> found;
        for (const Json &entry : SharedStandIn::get().logEntries(m_cursor).entries)
            if (entry["kind"] == kind)
                found.push_back(entry);
        return found;
    }

    // Waits until a pending-input refresh asked for from now on has been applied: none runs now, so the
    // next one is sent after every answer recorded so far; then the stand-in has its query and the
    // model is done with the answer (a refresh counts as an invocation from before it asks until it
    // has applied what it got).
    void awaitNextPendingRefresh(HubModel *model)
    {
        ASSERT_TRUE(waitUntil([&] { return model->activeInvocations() == 0; }, 20s));
        const qint64 from = SharedStandIn::get().logEntries().next;
        ASSERT_TRUE(waitUntil(
            [&] { return model->activeInvocations() == 0 && !variablesOf("NativePending", from).empty(); }, 20s))
            << model->message().toStdString();
    }

    // Waits until the button `name` is shown and enabled, then clicks it.
    void clickWhenEnabled(const char *name, std::chrono::milliseconds timeout = 20s)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                QQuickItem *button = itemIfShown(name);
                return button && button->isVisible() && button->isEnabled();
            },
            timeout))
            << name;
        ASSERT_NO_FATAL_FAILURE(click(item(name)));
    }

protected:
    projectmodel::EnvironmentSetting m_companion{"TAVRILO_CODE_CLI", projectmodel::companionProgram().toUtf8()};
};

// The lines the transcript shows.
QStringList transcriptLines(QQuickItem *transcript)
{
    QStringList lines;
    for (QQuickItem *row : transcript->childItems()) {
        if (row->inherits("QQuickTextEdit") && row->isVisible())
            lines << row->property("text").toString();
        lines << transcriptLines(row);
    }
    return lines;
}

TEST_F(WorkingMaterialWindow, TheBuildShellTabOpensTheShellAndShowsTheEchoOfATypedCommand)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    NativeDocuments *documents = hub.model()->documents();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Build shell")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("shellPanel") && itemIfShown("shellPanel")->isVisible(); }));
    EXPECT_TRUE(item("shellPlaceholder")->isVisible());
    EXPECT_FALSE(item("sendShell")->isEnabled()); // nothing to send to before the shell is ready
    EXPECT_EQ(item("openShell")->property("text").toString(), QStringLiteral("Open shell"));
    ASSERT_NO_FATAL_FAILURE(click(item("openShell")));
    ASSERT_TRUE(waitUntil([&] { return documents->shellReady(); }, 20s)) << documents->shellStatus().toStdString();
    EXPECT_EQ(item("openShell")->property("text").toString(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(item("closeShell")->isVisible());

    ASSERT_NO_FATAL_FAILURE(click(item("shellInput")));
    type(QStringLiteral("echo built"));
    QTest::keyClick(m_window, Qt::Key_Return);
    QQuickItem *transcript = item("shellTranscript");
    ASSERT_TRUE(waitUntil([&] { return transcriptLines(transcript).join(u'\n').contains(QStringLiteral("echo built")); },
                          20s))
        << transcriptLines(transcript).join(u'\n').toStdString();
    EXPECT_FALSE(item("shellPlaceholder")->isVisible());
    EXPECT_TRUE(item("shellInput")->property("text").toString().isEmpty());
    const std::vector<Json> inputs = entries("commandChannel");
    EXPECT_EQ(std::count_if(inputs.cbegin(), inputs.cend(),
                            [](const Json &e) {
                                return e.value("event", "") == "input" &&
                                       e.value("text", "").find("echo built") != std::string::npos;
                            }),
              1);

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// One request answered with what was typed into it, another declined after typing into it: the
// platform receives the typed content with the accept and no content at all with the decline.
// The answered request's row leaves the card while the events section is laid out again: the card
// once crashed there, reaching the removed row from its layout. The stand-in's pending list keeps
// naming answered requests, as a platform's lagging list would: the refreshes of the poll loop
// that follow the answers must not bring the rows back.
TEST_F(WorkingMaterialWindow, AnInputRequestIsAnsweredAsTypedAndAnotherDeclinedWithoutContent)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    // Both rows, placed by their positioner: until it has run they lie on one another, and a click
    // meant for the first row's button lands on the second's.
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem *first = itemIfShown("inputRequest:req-1");
            QQuickItem *second = itemIfShown("inputRequest:req-2");
            return first && second && first->height() > 0 && second->y() >= first->y() + first->height();
        },
        20s));
    const auto within = [this](const char *request, const char *name) {
        QQuickItem *card = itemIfShown(request);
        QQuickItem *found = card ? itemIfShown(name, card) : nullptr;
        EXPECT_TRUE(found) << request << ' ' << name;
        return found;
    };
    // The fields may lie below the section's scrolled end; they are focused as a tab would.
    for (const auto &[request, field, text] : {std::tuple{"inputRequest:req-1", "field:req-1:branch", "main"},
                                               std::tuple{"inputRequest:req-2", "field:req-2:tag", "v2"}}) {
        QQuickItem *input = within(request, field);
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        type(QString::fromLatin1(text));
    }

    HubModel *model = hub.model();
    const auto pending = [&] {
        std::string ids = model->message().toStdString() + " | requests:";
        for (const EventProjection::Elicitation &request : model->eventProjection().elicitations)
            ids += ' ' + request.requestID.toStdString();
        return ids;
    };
    // The answered request's row leaves, and stays gone after the next refresh, whose answer still
    // names the request; the other request stays.
    const auto answer = [&](const char *request, const char *button, std::size_t replies) {
        const std::string row = std::string("inputRequest:") + request;
        ASSERT_NO_FATAL_FAILURE(click(within(row.c_str(), button)));
        ASSERT_TRUE(waitUntil([&] { return entries("elicitation").size() == replies; }, 20s)) << pending();
        ASSERT_EQ(entries("elicitation").back()["input"].value("requestId", ""), request);
        ASSERT_TRUE(waitUntil([&] { return !itemIfShown(row.c_str()); }, 20s)) << pending();
        ASSERT_NO_FATAL_FAILURE(awaitNextPendingRefresh(model));
        EXPECT_FALSE(itemIfShown(row.c_str())) << request << " came back: " << pending();
        ASSERT_TRUE(waitUntil([&] { return !model->controlInFlight(); }, 20s));
    };
    ASSERT_NO_FATAL_FAILURE(answer("req-1", "respond", 1));
    EXPECT_TRUE(itemIfShown("inputRequest:req-2")) << pending();
    ASSERT_NO_FATAL_FAILURE(answer("req-2", "decline", 2));
    EXPECT_TRUE(item("noInputRequest")->isVisible()) << pending();

    const std::string session = model->sessionID().toStdString();
    const std::vector<Json> replies = entries("elicitation");
    EXPECT_EQ(replies[0]["input"], (Json{{"sessionId", session},
                                         {"requestId", "req-1"},
                                         {"requestState", "state-req-1"},
                                         {"action", "accept"},
                                         {"content", "{\"branch\":\"main\"}"}}));
    EXPECT_EQ(replies[1]["input"], (Json{{"sessionId", session},
                                         {"requestId", "req-2"},
                                         {"requestState", "state-req-2"},
                                         {"action", "decline"}}));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}
} // namespace

namespace
{
// The web view of the live browser panel, once the panel shows one.
QObject *liveView(QQuickItem *viewer)
{
    // The viewer's item loads the preview from its file when it is made.
    auto *lazy = viewer ? viewer->property("item").value<QObject *>() : nullptr;
    auto *preview = lazy ? lazy->property("item").value<QObject *>() : nullptr;
    return preview ? preview->property("view").value<QObject *>() : nullptr;
}

// The browser tab during a turn that offers a live browser: the view opens on the stand-in's page,
// and control is taken and handed back from the window; the platform receives both.
TEST_F(WorkingMaterialWindow, TheLiveBrowserTabOpensThePageAndTakesAndReleasesControl)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Browser")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("browserPanel") && itemIfShown("browserPanel")->isVisible(); }));
    EXPECT_EQ(textOf(m_window, "openBrowser"), QStringLiteral("Open live browser"));
    EXPECT_FALSE(item("browserControl")->isEnabled()); // nothing to control before the view is open
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("openBrowser"));
    ASSERT_TRUE(waitUntil([&] { return model->documents()->browserAvailable(); }, 20s)) << model->message().toStdString();
    EXPECT_EQ(textOf(m_window, "openBrowser"), QStringLiteral("Refresh live browser"));

    // The stand-in's page, loaded through the view's own profile.
    QObject *view = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            view = liveView(itemIfShown("browserViewer"));
            return view && !view->property("loading").toBool() &&
                   view->property("title").toString() == QStringLiteral("Live view");
        },
        30s))
        << (view ? view->property("title").toString().toStdString() : std::string("no view"));
    EXPECT_EQ(view->property("url").toUrl().host(), QStringLiteral("live.tavrilo.example"));

    for (const auto &[title, holder, next] :
         {std::tuple{"Take control", "customer", "Release control"}, std::tuple{"Release control", "agent", "Take control"}}) {
        ASSERT_EQ(textOf(m_window, "browserControl"), QString::fromLatin1(title));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("browserControl"));
        ASSERT_TRUE(waitUntil([&] { return model->browserHolder() == QLatin1String(holder) && !model->controlInFlight(); },
                              20s))
            << model->message().toStdString();
        EXPECT_EQ(textOf(m_window, "browserControl"), QString::fromLatin1(next));
    }
    std::vector<std::string> holders;
    for (const Json &entry : entries("graphql"))
        if (entry.value("operation", "") == "NativeBrowser")
            holders.push_back(entry["variables"]["input"].value("holder", ""));
    EXPECT_EQ(holders, (std::vector<std::string>{"customer", "agent"}));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// The same turn, on a project that is a git repository: a few seconds after the start, the builder
// rewrites three of its files through project calls, one of them a source file whose declarations
// the companion reads into an outline.
class WorkingMaterialTurnChanges : public WorkingMaterialWindow
{
public:
    void SetUp() override
    {
        WorkingMaterialWindow::SetUp();
        ASSERT_NO_FATAL_FAILURE(projectmodel::makeRepository(m_project.path(),
                                                             {{QStringLiteral("notes.txt"), "first\n"},
                                                              {QStringLiteral("src/app.txt"), "one\ntwo\n"},
                                                              {QStringLiteral("src/settings.py"), kSettingsBefore}}));
    }

    static constexpr const char *kSettingsBefore = "def load(path):\n    return {}\n";
    static constexpr const char *kSettingsAfter =
        "import errors\n\ndef load(path):\n    return {}\n\ndef check(keys):\n    return []\n";

    Json extraScenario() const override
    {
        const double deadline = double(QDateTime::currentMSecsSinceEpoch()) + 300000;
        const auto write = [deadline](int seq, const char *toolUse, const char *path, const char *content) {
            return Json{{"frame",
                         {{"seq", seq},
                          {"turnId", "t1"},
                          {"agent", "tavrilo_builder"},
                          {"kind", "project_call"},
                          {"payload",
                           {{"handsId", "$handsId"},
                            {"toolUseId", toolUse},
                            {"tool", "project_write_file"},
                            {"input", {{"path", path}, {"content", content}}},
                            {"deadline", deadline}}}}},
                        {"delayMs", seq == 1 ? 3000 : 0}}; // the start first
        };
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["realtime"] = {
            {"*",
             {{"queue", Json::array()},
              {"default",
               {{"send",
                 {write(1, "tu-notes", "notes.txt", "first\nsecond\n"),
                  write(2, "tu-app", "src/app.txt", "one\nthree\n"),
                  write(3, "tu-settings", "src/settings.py", kSettingsAfter)}}}}}}};
        return scenario;
    }
};

// The changes tab once the turn has changed the three files: all are listed; pressing the source
// file shows its declarations' outline (and the window says nothing of it), and pressing a text file
// not shown selects it and shows its diff.
TEST_F(WorkingMaterialTurnChanges, TheChangesTabListsTheTurnsFilesAndShowsTheDiffOfTheOnePressed)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    const QString root = m_project.path();
    ASSERT_TRUE(waitUntil(
        [&] {
            return testsupport::readFile(root + QStringLiteral("/notes.txt")) == "first\nsecond\n" &&
                   testsupport::readFile(root + QStringLiteral("/src/app.txt")) == "one\nthree\n" &&
                   testsupport::readFile(root + QStringLiteral("/src/settings.py")) == kSettingsAfter;
        },
        30s))
        << hub.model()->message().toStdString();
    // Each write is answered once the read of the changes it made has ended: after the third
    // answer, no read of the turn's own is left to change the selection under the clicks below.
    ASSERT_TRUE(waitUntil([&] { return requests("NativeAnswer") >= 3; }, 30s));
    HubModel *model = hub.model();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Changes")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return itemIfShown("changeFile:notes.txt") && itemIfShown("changeFile:src/app.txt") &&
                   itemIfShown("changeFile:src/settings.py");
        },
        30s))
        << model->changesError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model->changesLoading(); }, 30s));

    ASSERT_NO_FATAL_FAILURE(click(item("changeFile:src/settings.py")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("astOutline") != nullptr; }, 30s))
        << model->changesError().toStdString() << textOf(m_window, "astNote").toStdString();
    EXPECT_EQ(textOf(m_window, "changesTitle"), QStringLiteral("src/settings.py"));
    EXPECT_TRUE(g_qmlWarnings.isEmpty()) << g_qmlWarnings.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model->changesLoading(); }, 30s));
    // The read may come back with a file already selected; the other one is pressed.
    const bool notesShown = model->selectedChangePath() == QStringLiteral("notes.txt");
    const QString pressed = notesShown ? QStringLiteral("src/app.txt") : QStringLiteral("notes.txt");
    const auto [added, removed] = notesShown ? std::pair{"+three", "-two"} : std::pair{"+second", " first"};

    ASSERT_NO_FATAL_FAILURE(click(item(("changeFile:" + pressed).toUtf8().constData())));
    ASSERT_TRUE(waitUntil([&] { return textOf(m_window, "changeDiff").contains(QLatin1String(added)); }, 30s))
        << model->changesError().toStdString() << textOf(m_window, "changeDiff").toStdString();
    const QString diff = textOf(m_window, "changeDiff");
    EXPECT_TRUE(diff.contains(QLatin1String(removed))) << diff.toStdString();
    EXPECT_EQ(textOf(m_window, "changesTitle"), pressed);
    EXPECT_FALSE(item("diffPlaceholder")->isVisible());

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// The same turn, with a shell that floods the window with 4 MiB of coloured build output as soon as
// it is connected.
class WorkingMaterialShellFlood : public WorkingMaterialWindow
{
public:
    Json extraScenario() const override
    {
        std::string chunk;
        for (int line = 0; chunk.size() < 64 * 1024 - 80; ++line)
            chunk += "\x1b[1;32m   Compiling\x1b[0m unit_" + std::to_string(line) + " \x1b[2m(debug)\x1b[0m\r\n";
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["commandChannel"] = {
            {"*",
             {{"default",
               {{"send",
                 {{{"stdout", chunk}, {"repeat", 4 * 1024 * 1024 / int(chunk.size()) + 1}},
                  {{"stdout", "\x1b[32mFLOOD DONE\x1b[0m\r\n"}}}}}}}}};
        return scenario;
    }
};

// The time the calling thread has spent running, in milliseconds.
qint64 threadCpuMs()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000 + spent.tv_nsec / 1000000;
}

// While the output streams in, a timer of the test keeps firing: the window's own work never holds
// its thread for 50 ms between two ticks, and the view shows the flood's last rows.
//
// The gap is counted in the thread's running time: on a machine with more runnable threads than
// cores, the wall-clock time between two ticks is the scheduler's (a thread that ran 10 ms between
// ticks was seen to wait 150 ms for a core). The wall-clock gap is bounded at 1 s, a stall on any
// machine, and printed.
TEST_F(WorkingMaterialShellFlood, ColouredOutputStreamsWhileTheWindowStaysResponsive)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    NativeDocuments *documents = hub.model()->documents();
    ASSERT_NO_FATAL_FAILURE(click(item("tab:Build shell")));

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 lastRunning = 0;
    qint64 longestWall = 0;
    qint64 longestRunning = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 running = threadCpuMs();
        longestWall = std::max(longestWall, now - lastTick);
        longestRunning = std::max(longestRunning, running - lastRunning);
        lastTick = now;
        lastRunning = running;
    });
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("openShell"));
    clock.start();
    lastRunning = threadCpuMs();
    ticker.start();
    ASSERT_TRUE(waitUntil([&] { return documents->shellText().contains(QStringLiteral("FLOOD DONE")); }, 60s))
        << documents->shellStatus().toStdString();
    ticker.stop();
    std::cout << "Between ticks while streaming: at most " << longestRunning << " ms running, " << longestWall
              << " ms on the clock\n";
    EXPECT_LT(longestRunning, 50);
    EXPECT_LT(longestWall, 1000);

    // The rows end with the last line sent, colours cleaned; the view shows rows of the flood, and
    // the transcript keeps only its end.
    ShellLines *lines = documents->shellLines();
    ASSERT_TRUE(waitUntil(
        [&] {
            const int rows = lines->rowCount();
            return rows > 0 && lines->data(lines->index(rows - 1), ShellLines::TextRole).toString() ==
                                   QStringLiteral("FLOOD DONE");
        },
        5s));
    QStringList shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = transcriptLines(item("shellTranscript"));
            return std::any_of(shown.cbegin(), shown.cend(), [](const QString &line) {
                return line.startsWith(QStringLiteral("   Compiling unit_"));
            });
        },
        5s))
        << shown.join(u'\n').left(400).toStdString();
    EXPECT_LE(documents->shellText().toUtf8().size(), 262144);

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}
} // namespace
