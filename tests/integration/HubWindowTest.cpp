// The workspace window as the program assembles it, from its start: opened, signed in and ready; a
// start that prints nothing; an idle working screen that draws nothing; everything the landing screen
// can press; where the window opens; a workspace name that holds markup.
#include "integration/WindowFixture.h"

#include "app/HubApplication.h"
#include "cloud/HubNetwork.h"
#include "core/HubConfiguration.h"
#include "platform/SecretServiceKeyring.h"
#include "session/HubModel.h"
#include "session/ProjectModelSupport.h"
#include "support/FollowingWebSession.h"
#include "support/GitFixtureHost.h"
#include "support/TestSupport.h"
#include "ui/shared/HubViewState.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>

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
    EXPECT_EQ(closeAndQuit(hub), 0);
}

// The program as a desktop starts it, with the sign-in of an earlier run, prints nothing: no line of
// its own, and none of the toolkit's (the browser engine's types, which print warnings when they are
// loaded, load only with the first web view; its libraries, which would warn if the window's
// OpenGL contexts were not shared, load after the first frame).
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
    // Started, signed in and polling: the start-up's record is in the journal. A program that ended
    // on the way ends the wait, which says how.
    const QString journal = QStringLiteral("/tmp/tavrilo/") + m_appID;
    const auto connected = [&] {
        QDirIterator files(journal, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (testsupport::readFile(files.next()).contains("workspace.connected"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return connected() || program.state() == QProcess::NotRunning; }, 30s) && connected())
        << "the hub: " << testsupport::described(program);
    // The browser engine's libraries are not the program's: they are loaded once its first frame
    // is up, long before a page could be asked for.
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::readFile(QStringLiteral("/proc/%1/maps").arg(program.processId()))
            .contains("libtavrilo-browser-engine.so");
    }));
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

    EXPECT_EQ(closeAndQuit(hub), 0);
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
        // Served as https://git.fixture.test/shop.git.
        projectmodel::makeRepository(m_remotes.filePath(QStringLiteral("shop.git")),
                                     {{QStringLiteral("README"), "shop\n"}});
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
    GitFixtureHost m_host{m_remotes.path(), m_config.path()};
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
    ASSERT_TRUE(
        waitUntil([&] { return model->message() == QStringLiteral("Signed in to your Tavrilo workspace."); }, 90s))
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
    const QString rejected =
        QStringLiteral("Use an HTTPS repository address without embedded credentials, query parameters, or fragments.");
    ASSERT_TRUE(waitUntil([&] { return item("statusLine")->property("text").toString() == rejected; }))
        << model->message().toStdString();
    EXPECT_EQ(item("repositoryAddress")->property("text").toString(),
              QStringLiteral("http://git.fixture.test/shop.git"));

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
    // The hidden selector follows nothing; back on it, it shows what changed meanwhile.
    model->setMessage(QStringLiteral("Changed while the working screen was shown."));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("profileButton") != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(click(item("profileButton")));
    ASSERT_TRUE(waitUntil([&] { return item("landingSelector")->isVisible(); }, 10s));
    EXPECT_EQ(item("statusLine")->property("fullText").toString(),
              QStringLiteral("Changed while the working screen was shown."));
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();

    EXPECT_EQ(closeAndQuit(hub), 0);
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
        EXPECT_EQ(closeAndQuit(hub), 0);
    }
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(open(hub));
    EXPECT_EQ(hub.window()->size(), closedAt);
    EXPECT_EQ(hub.window()->position(), closedWhere);
    EXPECT_EQ(closeAndQuit(hub), 0);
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
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
    EXPECT_EQ(closeAndQuit(hub), 0);
}
} // namespace
