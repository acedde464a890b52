// Switching the model to another project: a chosen folder, a recent project or an opened repository,
// with the checks made again after the session close.
#include "ProjectModelSupport.h"

#include "core/HubError.h"
#include "support/GitFixtureHost.h"
#include "support/HostileRefs.h"

#include <QFile>

#include <functional>

#include <unistd.h>

using namespace projectmodel;
using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
using sessiontest::PrintTo;

const QString kUser = QStringLiteral("user-1");
const QString kMarker = QStringLiteral("(status before)");
const QString kNotADirectory = QStringLiteral("Choose an existing project directory.");
const QString kContextChanged = QStringLiteral("The account or workspace changed before project selection completed.");
const QString kDirectoryChanged =
    QStringLiteral("The selected project directory changed during cleanup. Choose it again.");
const QString kRedirected = QStringLiteral("The selected project path was redirected during cleanup.");
const QString kRecentGone = QStringLiteral("This recent project no longer belongs to the selected workspace history.");
const QString kBadAddress =
    QStringLiteral("Use an HTTPS repository address without embedded credentials, query parameters, or fragments.");
const QString kParentPrompt =
    QStringLiteral("Choose the parent folder for this repository checkout. Existing work is preserved.");
const QString kOpeningCancelled = QStringLiteral("Repository opening cancelled.");

QStringList directories(const QList<NativeRecentProject> &rows)
{
    QStringList list;
    for (const NativeRecentProject &row : rows)
        list.append(row.directory);
    return list;
}

class ProjectSelection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(a());
        QDir().mkpath(b());
        // B first, so that the history lists A, then B.
        model->setConfiguration(sessiontest::configuration(b()));
        model->setIdentityToken(QStringLiteral("identity-token"));
        model->setUserID(kUser);
        model->refreshRecentProjects(true);
        model->setConfiguration(sessiontest::configuration(a()));
        model->refreshRecentProjects(true);
        ASSERT_EQ(directories(model->recentProjects()), (QStringList{a(), b()}));
        model->setSessionID(sessionOf(a()));
        model->setHands(std::make_shared<NativeProjectHands>(a()));
        model->setMessage(kMarker);
    }

    QString a() const { return m_projects.at(QStringLiteral("atlas")); }
    QString b() const { return m_projects.at(QStringLiteral("borealis")); }
    static QString sessionOf(const QString &root)
    {
        return sessiontest::configuration(root).canonicalProject().sessionID;
    }
    void choose(const QString &folder)
    {
        panels->folders.push_back(QUrl::fromLocalFile(folder));
        awaitFor(model->chooseProject(), std::chrono::seconds(30));
    }
    // The project the model works on: its configuration's root, its session and its tools.
    void expectProject(const QString &root) const
    {
        ASSERT_TRUE(model->configuration());
        EXPECT_EQ(model->configuration()->root, root);
        EXPECT_EQ(model->sessionID(), sessionOf(root));
        ASSERT_TRUE(model->hands());
        EXPECT_EQ(model->hands()->root(), root);
    }
    // A read of the working-tree changes that holds the session close until `release` is called.
    void holdTheCleanup()
    {
        m_gated.emplace("TAVRILO_CODE_CLI", script(m_scratch.at(QStringLiteral("gated")),
                                                   "cat >/dev/null\nwhile [ ! -e '" + gate().toUtf8() +
                                                       "' ]; do sleep 0.02; done\n"
                                                       "echo '{\"kind\":\"changes\"}'\n")
                                                .toUtf8());
        m_held = start(model->refreshChanges(std::nullopt));
        ASSERT_TRUE(model->changesLoading());
    }
    void release() const { testsupport::writeFile(gate(), "open"); }
    QString gate() const { return m_scratch.at(QStringLiteral("gate")); }

    Folder m_data;
    EnvironmentSetting m_dataHome{"XDG_DATA_HOME", QFile::encodeName(m_data.path())};
    Folder m_projects;
    Folder m_scratch;
    std::optional<EnvironmentSetting> m_gated;
    std::shared_ptr<Running> m_held;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::unique_ptr<HubModel> model = makeModel(panels);
};

TEST_F(ProjectSelection, AChosenFolderSwitchesToolsEventsAndHistoryTogether)
{
    // The old project's state: events of its session, usage, a team revision, changes shown.
    const QString oldSession = model->sessionID();
    model->setSessionID(sessionOf(a()));
    auto event = sessiontest::event(QStringLiteral("e-1"), "usage",
                                    {{"session_id", sessionOf(a())}, {"agent", QStringLiteral("tavrilo_builder")}});
    ASSERT_TRUE(model->mergeEvent(event));
    model->setTeamRevision(QString(64, u'a'));
    model->setChangeFiles({{QStringLiteral("x.txt"), QStringLiteral("M")}});
    // What the window showed of its turn: a running tool selected for a skip, and presence.
    model->setActiveTools(
        {{QStringLiteral("t-1"), ToolTarget{QStringLiteral("t-1"), QStringLiteral("project_read"), {}, {}}}});
    model->setSelectedSkipID(QStringLiteral("t-1"));
    NativePresence presence;
    presence.working = {NativePresence::roles().constFirst()};
    model->setPresence(presence);
    const QString oldHands = model->handsID();
    const qint64 generation = model->projectSelectionGeneration();
    const qint64 pendingGeneration = model->pendingInputGeneration();
    const qint64 changesGeneration = model->changesGeneration();

    choose(b());
    expectProject(b());
    EXPECT_EQ(panels->folderMessages, QStringList{QString()});
    EXPECT_NE(model->handsID(), oldHands);
    EXPECT_EQ(model->handsID(), model->handsID().toLower());
    EXPECT_EQ(model->projectSelectionGeneration(), generation + 1);
    EXPECT_EQ(model->pendingInputGeneration(), pendingGeneration + 1);
    EXPECT_GT(model->changesGeneration(), changesGeneration);
    EXPECT_TRUE(model->events().isEmpty());
    EXPECT_TRUE(model->activeTools().isEmpty());
    EXPECT_TRUE(model->selectedSkipID().isEmpty());
    EXPECT_EQ(model->presence(), NativePresence());
    EXPECT_TRUE(model->usageByAgent().isEmpty());
    EXPECT_FALSE(model->teamRevision());
    EXPECT_TRUE(model->changeFiles().isEmpty());
    EXPECT_FALSE(model->changesShuttingDown());
    EXPECT_TRUE(model->projectCallTombstones().isEmpty());
    EXPECT_EQ(directories(model->recentProjects()), (QStringList{b(), a()}));
    EXPECT_EQ(model->message(), kMarker);

    // The journal's view follows: the old session's events are another session's now, and an id
    // merged before the switch is new again.
    EXPECT_FALSE(model->mergeEvent(event));
    event.payload[QStringLiteral("session_id")] = sessionOf(b());
    EXPECT_TRUE(model->mergeEvent(event));
    EXPECT_NE(oldSession, model->sessionID());
}

TEST_F(ProjectSelection, AFolderCanBeChosenWithoutSigningIn)
{
    model->setIdentityToken(std::nullopt);
    // Started from a folder rather than given a project: the choice makes the root the user's.
    HubConfiguration started = *model->configuration();
    started.rootChosen = false;
    model->setConfiguration(started);
    choose(b());
    expectProject(b());
    EXPECT_TRUE(model->configuration()->rootChosen);
    EXPECT_TRUE(model->recentProjects().isEmpty());
}

struct GuardCase
{
    const char *name;
    std::function<void(HubModel &, ScriptedPanels &)> arrange;
    bool panelShown;
};

class SelectionGuards : public ProjectSelection, public ::testing::WithParamInterface<GuardCase>
{
};

TEST_P(SelectionGuards, RefuseSilently)
{
    const QString session = model->sessionID();
    GetParam().arrange(*model, *panels);
    panels->folders.push_back(QUrl::fromLocalFile(b()));
    awaitFor(model->chooseProject(), std::chrono::seconds(30));
    EXPECT_EQ(panels->folderMessages.size(), GetParam().panelShown ? 1 : 0);
    EXPECT_EQ(model->sessionID(), session);
    EXPECT_EQ(model->message(), kMarker);
    EXPECT_EQ(model->projectSelectionGeneration(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProjectSelection, SelectionGuards,
    ::testing::Values(
        GuardCase{"running", [](HubModel &m, ScriptedPanels &) { m.setRunning(true); }, false},
        GuardCase{"closing", [](HubModel &m, ScriptedPanels &) { m.setClosingSession(true); }, false},
        GuardCase{"opening", [](HubModel &m, ScriptedPanels &) { m.setProjectOpening(true); }, false},
        // The panel is up while a run control goes out: the switch itself refuses.
        GuardCase{"controlInFlight", [](HubModel &m, ScriptedPanels &) { m.setControlInFlight(true); }, true},
        GuardCase{"noConfiguration", [](HubModel &m, ScriptedPanels &) { m.setConfiguration(std::nullopt); }, true},
        GuardCase{"cancelled", [](HubModel &, ScriptedPanels &p) { p.folders.push_back(std::nullopt); }, true},
        GuardCase{"notALocalFile",
                  [](HubModel &, ScriptedPanels &p) { p.folders.push_back(QUrl(QStringLiteral("https://h/x"))); },
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProjectSelection, WhatIsNoFolderIsRefusedWithItsSentence)
{
    testsupport::writeFile(m_projects.at(QStringLiteral("plain.txt")), "x");
    choose(m_projects.at(QStringLiteral("plain.txt")));
    EXPECT_EQ(model->message(), kNotADirectory);
    model->setMessage(kMarker);
    choose(m_projects.at(QStringLiteral("missing")));
    EXPECT_NE(model->message(), kMarker);
    EXPECT_EQ(model->projectSelectionGeneration(), 0);
    expectProject(a());
}

struct CleanupCase
{
    const char *name;
    bool recent;
    // What happens while the session close runs.
    std::function<void(HubModel &, const QString &b)> meanwhile;
    QString want;
};

class DuringCleanup : public ProjectSelection, public ::testing::WithParamInterface<CleanupCase>
{
};

TEST_P(DuringCleanup, TheSwitchChecksAgainAfterTheClose)
{
    const CleanupCase &c = GetParam();
    const QString session = model->sessionID();
    holdTheCleanup();
    panels->folders.push_back(QUrl::fromLocalFile(b()));
    const auto switching =
        start(c.recent ? model->selectRecentProject(model->recentProjects().at(1)) : model->chooseProject());
    ASSERT_TRUE(model->closingSession());
    c.meanwhile(*model, b());
    release();
    ASSERT_TRUE(waitUntil([&] { return switching->done; }, std::chrono::seconds(30)));
    EXPECT_EQ(model->message(), c.want);
    EXPECT_EQ(model->sessionID(), session);
    ASSERT_TRUE(model->configuration());
    EXPECT_EQ(model->configuration()->root, a());
    EXPECT_FALSE(model->closingSession());
    ASSERT_TRUE(model->hands());
    EXPECT_EQ(model->hands()->root(), a());
}

INSTANTIATE_TEST_SUITE_P(
    ProjectSelection, DuringCleanup,
    ::testing::Values(CleanupCase{"folderReplaced", false,
                                  [](HubModel &, const QString &b) {
                                      QDir().rename(b, b + QStringLiteral("-old"));
                                      QDir().mkpath(b);
                                  },
                                  kDirectoryChanged},
                      CleanupCase{"folderRemoved", false,
                                  [](HubModel &, const QString &b) { QDir(b).removeRecursively(); }, kDirectoryChanged},
                      CleanupCase{"folderBecameALinkToItself", false,
                                  [](HubModel &, const QString &b) {
                                      QDir().rename(b, b + QStringLiteral("-real"));
                                      ASSERT_EQ(::symlink((b + QStringLiteral("-real")).toUtf8().constData(),
                                                          b.toUtf8().constData()),
                                                0);
                                  },
                                  kRedirected},
                      CleanupCase{"anotherCleanup", false,
                                  [](HubModel &m, const QString &) { start(m.closeSession()); }, kContextChanged},
                      CleanupCase{"otherUser", false,
                                  [](HubModel &m, const QString &) { m.setUserID(QStringLiteral("user-2")); },
                                  kContextChanged},
                      CleanupCase{"otherWorkspace", false,
                                  [](HubModel &m, const QString &) {
                                      HubConfiguration other = *m.configuration();
                                      other.tenantID = QStringLiteral("tenant-b");
                                      m.setConfiguration(other);
                                  },
                                  kContextChanged},
                      CleanupCase{"recentRowLeftTheHistory", true,
                                  [](HubModel &m, const QString &) { m.setRecentProjects({}); }, kRecentGone},
                      CleanupCase{"signedOutDuringARecentSelection", true,
                                  [](HubModel &m, const QString &) { m.setIdentityToken(std::nullopt); }, kRecentGone}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProjectSelection, ARecentProjectIsReopenedOnlyWhileListedAndSignedIn)
{
    NativeRecentProject unlisted{m_projects.path(), QDateTime::currentDateTimeUtc()};
    awaitFor(model->selectRecentProject(unlisted), std::chrono::seconds(30));
    EXPECT_EQ(model->projectSelectionGeneration(), 0);

    const NativeRecentProject listed = model->recentProjects().at(1);
    model->setIdentityToken(std::nullopt);
    awaitFor(model->selectRecentProject(listed), std::chrono::seconds(30));
    EXPECT_EQ(model->projectSelectionGeneration(), 0);
    EXPECT_EQ(model->message(), kMarker);

    model->setIdentityToken(QStringLiteral("identity-token"));
    awaitFor(model->selectRecentProject(listed), std::chrono::seconds(30));
    expectProject(b());
    EXPECT_EQ(directories(model->recentProjects()), (QStringList{b(), a()}));
    EXPECT_EQ(panels->folderMessages.size(), 0);
}

struct AddressCase
{
    const char *name;
    QString address;
    bool accepted;
};

class RepositoryAddresses : public ProjectSelection, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(RepositoryAddresses, OnlyPlainHttpsAddressesReachTheParentPanel)
{
    // The panel is cancelled: an accepted address goes no further, and nothing is closed.
    awaitFor(model->openRepository(GetParam().address, QString()), std::chrono::seconds(30));
    EXPECT_EQ(panels->folderMessages, GetParam().accepted ? QStringList{kParentPrompt} : QStringList{});
    EXPECT_EQ(model->message(), GetParam().accepted ? kMarker : kBadAddress);
    EXPECT_FALSE(model->projectOpening());
    EXPECT_EQ(model->projectSelectionGeneration(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProjectSelection, RepositoryAddresses,
    // The full table of addresses is the address check's own; these show how the model answers.
    ::testing::Values(AddressCase{"plain", QStringLiteral("https://git.example.com/team/shop.git"), true},
                      AddressCase{"spacesAndLineBreaks", QStringLiteral(" \n https://git.example.com/shop\r\n\t"),
                                  true},
                      AddressCase{"http", QStringLiteral("http://git.example.com/shop"), false},
                      AddressCase{"userAndPassword", QStringLiteral("https://me:secret@git.example.com/shop"), false},
                      AddressCase{"emptyQuery", QStringLiteral("https://git.example.com/shop?"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProjectSelection, RepositoryOpeningNeedsTheControlConnectionAndAUser)
{
    model->setUserID(QString());
    awaitFor(model->openRepository(QStringLiteral("https://git.example.com/shop"), QString()),
             std::chrono::seconds(30));
    model->setUserID(kUser);
    model->setIdentityToken(std::nullopt);
    awaitFor(model->openRepository(QStringLiteral("https://git.example.com/shop"), QString()),
             std::chrono::seconds(30));
    EXPECT_TRUE(panels->folderMessages.isEmpty());
    EXPECT_EQ(model->message(), kMarker);
}

// Repositories cloned by the stand-in companion from the fixture host's HTTPS addresses.
class RepositoryOpening : public ProjectSelection
{
protected:
    void SetUp() override
    {
        ProjectSelection::SetUp();
        makeRepository(m_remotes.at(QStringLiteral("shop.git")), {{QStringLiteral("README"), "shop\n"}});
        QDir().mkpath(parent());
    }
    QString parent() const { return m_projects.at(QStringLiteral("checkouts")); }
    void open(const QString &address, const QString &ref = QString())
    {
        panels->folders.push_back(QUrl::fromLocalFile(parent()));
        awaitFor(model->openRepository(address, ref), std::chrono::seconds(60));
    }

    Folder m_remotes;
    Folder m_config;
    GitFixtureHost m_host{m_remotes.path(), m_config.path()};
    EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", QFile::encodeName(m_config.path())};
    EnvironmentSetting m_companion{"TAVRILO_CODE_CLI", companionProgram().toUtf8()};
};

TEST_F(RepositoryOpening, ClonesBelowTheChosenParentAndSwitchesToIt)
{
    const QString checkout = parent() + QStringLiteral("/shop");
    open(QStringLiteral("  https://git.fixture.test/shop.git\n"));
    EXPECT_EQ(model->message(), QStringLiteral("Repository project selected."));
    expectProject(checkout);
    EXPECT_TRUE(QFileInfo::exists(checkout + QStringLiteral("/README")));
    EXPECT_FALSE(model->projectOpening());
    EXPECT_FALSE(model->hasOwnedCleanup());
    EXPECT_EQ(directories(model->recentProjects()).first(), checkout);

    // Opened again once its remote is gone: the existing checkout is taken, its update unconfirmed.
    QDir(m_remotes.at(QStringLiteral("shop.git"))).removeRecursively();
    choose(a());
    open(QStringLiteral("https://git.fixture.test/shop.git"));
    EXPECT_EQ(model->message(),
              QStringLiteral("Existing checkout selected. Its remote update could not be confirmed."));
    expectProject(checkout);
}

TEST_F(RepositoryOpening, ACompanionFailureIsShownAndTheProjectStays)
{
    open(QStringLiteral("https://git.fixture.test/absent.git"));
    EXPECT_EQ(model->message(),
              QStringLiteral("The repository could not be opened. Check its address and noninteractive Git access."));
    expectProject(a());
    EXPECT_FALSE(model->projectOpening());
}

class HostileRefs : public RepositoryOpening, public ::testing::WithParamInterface<HostileRef>
{
};

// A ref git could take as an option or as anything but a plain name is refused at once, before the
// parent panel and the session close: the checkout there and the user's work in it stay as they are.
TEST_P(HostileRefs, AreRefusedAtOnceAndTheCheckoutKeepsItsWork)
{
    const QString checkout = parent() + QStringLiteral("/shop");
    open(QStringLiteral("https://git.fixture.test/shop.git"));
    ASSERT_EQ(model->message(), QStringLiteral("Repository project selected."));
    testsupport::writeFile(checkout + QStringLiteral("/README"), "unsaved work\n");
    const qsizetype asked = panels->folderMessages.size();
    const qint64 generation = model->projectSelectionGeneration();

    open(QStringLiteral("https://git.fixture.test/shop.git"), GetParam().ref);
    EXPECT_EQ(model->message(), kRefRefused);
    EXPECT_EQ(panels->folderMessages.size(), asked);
    EXPECT_EQ(model->projectSelectionGeneration(), generation);
    EXPECT_EQ(testsupport::readFile(checkout + QStringLiteral("/README")), "unsaved work\n");
    expectProject(checkout);
}

INSTANTIATE_TEST_SUITE_P(ProjectSelection, HostileRefs, ::testing::ValuesIn(hostileRefs()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RepositoryOpening, ACancelledParentPanelStopsNothing)
{
    awaitFor(model->openRepository(QStringLiteral("https://git.fixture.test/shop.git"), QString()),
             std::chrono::seconds(30));
    EXPECT_EQ(panels->folderMessages, QStringList{kParentPrompt});
    EXPECT_EQ(model->projectSelectionGeneration(), 0);
    EXPECT_FALSE(model->projectOpening());
    EXPECT_EQ(model->message(), kMarker);
}

struct DestinationCase
{
    const char *name;
    QString directory; // relative to the parent's folder
    QString want;
};

class RepositoryDestinations : public RepositoryOpening, public ::testing::WithParamInterface<DestinationCase>
{
};

TEST_P(RepositoryDestinations, MustLieStrictlyInsideTheParent)
{
    const QString directory = QDir::cleanPath(parent() + u'/' + GetParam().directory);
    QDir().mkpath(directory);
    EnvironmentSetting companion(
        "TAVRILO_CODE_CLI",
        script(m_scratch.at(QStringLiteral("answers")),
               "cat >/dev/null\necho '{\"directory\":\"" + directory.toUtf8() + "\",\"origin\":{\"kind\":\"git\"}}'\n")
            .toUtf8());
    open(QStringLiteral("https://git.fixture.test/shop.git"));
    EXPECT_EQ(model->message(), GetParam().want);
    EXPECT_EQ(model->configuration()->root, GetParam().directory == QLatin1String("shop") ? directory : a());
    EXPECT_FALSE(model->projectOpening());
}

INSTANTIATE_TEST_SUITE_P(
    ProjectSelection, RepositoryDestinations,
    ::testing::Values(
        DestinationCase{"inside", QStringLiteral("shop"), QStringLiteral("Repository project selected.")},
        DestinationCase{"theParentItself", QStringLiteral("."),
                        QStringLiteral("The repository destination is outside the selected parent folder.")},
        DestinationCase{"besideWithTheParentsNameAsPrefix", QStringLiteral("../checkouts-shop"),
                        QStringLiteral("The repository destination is outside the selected parent folder.")},
        DestinationCase{"outside", QStringLiteral("../.."),
                        QStringLiteral("The repository destination is outside the selected parent folder.")}),
    [](const auto &info) { return std::string(info.param.name); });

// A repository opening that never ends on its own: while it runs nothing else switches, and a
// session close cancels it at once, companion and all.
TEST_F(RepositoryOpening, ASessionCloseCancelsAHangingOpening)
{
    EnvironmentSetting companion("TAVRILO_CODE_CLI",
                                 script(m_scratch.at(QStringLiteral("hangs")), "exec sleep 100\n").toUtf8());
    panels->folders.push_back(QUrl::fromLocalFile(parent()));
    const auto opening = start(model->openRepository(QStringLiteral("https://git.fixture.test/shop.git"), QString()));
    ASSERT_TRUE(waitUntil([&] { return model->projectOpening() && model->hasOwnedCleanup(); }));
    EXPECT_EQ(model->message(), QStringLiteral("Opening the selected repository\u2026"));

    awaitFor(model->chooseProject());
    EXPECT_EQ(panels->folderMessages.size(), 1);

    awaitFor(model->closeSession(), std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return opening->done; }, std::chrono::seconds(10)));
    EXPECT_EQ(model->message(), kOpeningCancelled);
    EXPECT_FALSE(model->projectOpening());
    EXPECT_FALSE(model->hasOwnedCleanup());
    expectProject(a());
}
} // namespace
