/*
 * Checks landingView, which maps LandingInputs to the LandingView that the landing screen draws.
 * Inputs come from two builders, signedOut and signedIn, each varied by one field through with. A
 * table compares every shown and enabled flag plus the connection text. Plain tests check the
 * derived texts, colours, the width at which the summary appears, and the one-line display of
 * names and paths from outside. The last group checks when the project card asks for a folder
 * instead of offering a root that is the home folder or above it.
 */
#include "ui/landing/LandingPresenter.h"
#include "ui/shared/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The configured root used by both builders. The project card reports it unchanged as folderFact.
const QString kRoot = QStringLiteral("/home/ada/Code/tavrilo-code");

// A recent project with only its directory set. The time is left as a null QDateTime, since no
// test here reads it.
NativeRecentProject recent(const char *directory)
{
    return NativeRecentProject{QString::fromUtf8(directory), QDateTime()};
}

// Signed out with a configuration, the repository form asked for, nothing running.
LandingInputs signedOut()
{
    // Signed out: neither connection is set, so the view has no signed-in rows and its connection
    // text is "Sign in required". A column width of 1312 is above the 1200 at which the summary
    // appears.
    LandingInputs in;
    in.displayProfile = QStringLiteral("tavrilo-code");
    in.configurationRoot = kRoot;
    in.message = QStringLiteral("Configure application identity to begin.");
    in.showingRepository = true;
    in.columnWidth = 1312;
    return in;
}

LandingInputs signedIn()
{
    // Built on signedOut, so it keeps the configured root, the message and the request for the
    // repository form.
    LandingInputs in = signedOut();
    // The two connections are separate flags. SignedInWithoutWorkspace clears only cloudConnected,
    // which keeps the signed-in rows but turns the connection text back to "Sign in required".
    in.controlsConnected = true;
    in.cloudConnected = true;
    in.tenantName = QStringLiteral("Acme Labs");
    in.role = QStringLiteral("Owner");
    in.planName = QStringLiteral("Team plan");
    in.workspaces = {{QStringLiteral("t-1"), QStringLiteral("Acme Labs"), QStringLiteral("Owner"), true},
                     {QStringLiteral("t-2"), QStringLiteral("Side Project"), QStringLiteral("Member"), false}};
    // The recent directories include a trailing slash and the filesystem root. Titles use the last
    // non-empty path component, so "/srv/work/api/" reads "api", and "/" keeps the whole path as
    // its name.
    in.recentProjects = {recent("/home/ada/Code/app"), recent("/srv/work/api/"), recent("/")};
    return in;
}

// What the state decides; the texts that follow from it are checked once, in the first case.
struct Want
{
    // signInText and connection are compared directly. Each bool maps to one view flag, except
    // locked and signedInRows, which also choose texts in the test body.
    QString signInText;
    bool signInEnabled;
    bool cardEnabled;
    bool chooseEnabled;
    bool locked;       // "Project locked during this run" and the chooser's explanation
    bool signedInRows; // repository toggle, workspace menu, identity line
    bool toggleEnabled;
    bool workspaceMenuEnabled;
    bool recentShown;
    bool recentEnabled;
    bool formShown;
    bool formEnabled;
    QString connection;
};

// name names the generated test, state builds fresh inputs for each run, and want holds the row's
// expectations.
struct Case
{
    const char *name;
    std::function<LandingInputs()> state;
    Want want;
};

class LandingState : public ::testing::TestWithParam<Case>
{
};

TEST_P(LandingState, DecidesWhatIsShownAndEnabled)
{
    const Case &c = GetParam();
    // state is called here rather than stored, so every case works on its own copy of the inputs.
    const LandingView v = landingView(c.state());
    const Want &w = c.want;
    EXPECT_EQ(v.signInText, w.signInText);
    EXPECT_EQ(v.signInEnabled, w.signInEnabled);
    EXPECT_EQ(v.projectCardEnabled, w.cardEnabled);
    EXPECT_EQ(v.chooseProjectEnabled, w.chooseEnabled);
    EXPECT_EQ(v.projectLockedShown, w.locked);
    // The chooser's help text follows locked: the finish-the-run explanation while a turn runs,
    // and the plain prompt otherwise.
    EXPECT_EQ(v.chooseProjectHelp, w.locked ? QStringLiteral("Finish the active run before changing projects.")
                                            : QStringLiteral("Choose a local project directory."));
    EXPECT_EQ(v.repositoryToggleShown, w.signedInRows);
    EXPECT_EQ(v.workspaceMenuShown, w.signedInRows);
    EXPECT_EQ(v.identityShown, w.signedInRows);
    // The membership text follows the same flag as the three signed-in rows.
    EXPECT_EQ(v.membershipText, w.signedInRows ? QStringLiteral("Workspace membership verified by your account.")
                                               : QStringLiteral("Sign in to verify workspace membership."));
    EXPECT_EQ(v.repositoryToggleEnabled, w.toggleEnabled);
    EXPECT_EQ(v.workspaceMenuEnabled, w.workspaceMenuEnabled);
    EXPECT_EQ(v.recentMenuShown, w.recentShown);
    EXPECT_EQ(v.recentMenuEnabled, w.recentEnabled);
    EXPECT_EQ(v.repositoryFormShown, w.formShown);
    EXPECT_EQ(v.repositoryFormEnabled, w.formEnabled);
    EXPECT_EQ(v.connectionText, w.connection);
}

// Takes the inputs by value, applies one change and returns the copy. Each case thus reads as its
// base state plus the single difference it tests.
LandingInputs with(LandingInputs in, const std::function<void(LandingInputs &)> &change)
{
    change(in);
    return in;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LandingState,
    ::testing::Values(
        // Signed out, only the sign-in, the project card and the chooser are there.
        Case{"SignedOut", signedOut,
             {"Sign in", true, true, true, false, false, true, true, false, true, false, true, "Sign in required"}},
        Case{"SignedIn", signedIn,
             {"Refresh account", true, true, true, false, true, true, true, true, true, true, true, "Signed in"}},
        // Signed in, but no workspace selected yet.
        Case{"SignedInWithoutWorkspace", [] { return with(signedIn(), [](auto &in) { in.cloudConnected = false; }); },
             {"Refresh account", true, true, true, false, true, true, true, true, true, true, true, "Sign in required"}},
        // A turn locks the project; sign-in and the card stay.
        Case{"Running", [] { return with(signedIn(), [](auto &in) { in.running = true; }); },
             {"Refresh account", true, true, false, true, true, false, true, true, false, true, false, "Signed in"}},
        Case{"Closing", [] { return with(signedIn(), [](auto &in) { in.closingSession = true; }); },
             {"Refresh account", false, false, false, false, true, false, true, true, false, true, false, "Signed in"}},
        Case{"Opening", [] { return with(signedIn(), [](auto &in) { in.projectOpening = true; }); },
             {"Refresh account", true, false, false, false, true, false, true, true, false, true, false, "Signed in"}},
        // A run control in flight holds back only the two menus.
        Case{"ControlInFlight", [] { return with(signedIn(), [](auto &in) { in.controlInFlight = true; }); },
             {"Refresh account", true, true, true, false, true, true, false, true, false, true, true, "Signed in"}},
        Case{"NoConfiguration", [] { return with(signedOut(), [](auto &in) { in.configurationRoot.reset(); }); },
             {"Sign in", false, true, true, false, false, true, true, false, true, false, true, "Sign in required"}},
        Case{"NoRecentProjects", [] { return with(signedIn(), [](auto &in) { in.recentProjects.clear(); }); },
             {"Refresh account", true, true, true, false, true, true, true, false, true, true, true, "Signed in"}},
        // The form was asked for, then hidden by the toggle: the toggle stays, the form goes.
        Case{"RepositoryHidden", [] { return with(signedIn(), [](auto &in) { in.showingRepository = false; }); },
             {"Refresh account", true, true, true, false, true, true, true, true, true, false, true, "Signed in"}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(LandingTexts, ProjectCardNamesTheConfiguredFolderOrTheLocalWorkspace)
{
    // With a root, the card names the display profile, the detail repeats that name after a middle
    // dot, and folderFact is the root path. Resetting the root keeps the name but switches the
    // detail to "local workspace" and folderFact to the folder prompt.
    const LandingView configured = landingView(signedOut());
    EXPECT_EQ(configured.projectName, QStringLiteral("tavrilo-code"));
    EXPECT_EQ(configured.projectDetail, QStringLiteral("Existing local application · tavrilo-code"));
    EXPECT_EQ(configured.projectCardAccessibleName, QStringLiteral("Open existing application tavrilo-code"));
    EXPECT_EQ(configured.folderFact, kRoot);

    LandingInputs bare = signedOut();
    bare.configurationRoot.reset();
    const LandingView unconfigured = landingView(bare);
    EXPECT_EQ(unconfigured.projectName, QStringLiteral("tavrilo-code"));
    EXPECT_EQ(unconfigured.projectDetail, QStringLiteral("Existing local application · local workspace"));
    EXPECT_EQ(unconfigured.folderFact, QStringLiteral("Choose a project folder"));
}

TEST(LandingTexts, RecentProjectsReadNameAndPathWithTheirCount)
{
    // Three recent projects give "(3)" in the menu text. Titles pair the last path component with
    // the full path, while recentDirectories keeps the paths unchanged, since they are what a
    // choice reports.
    const LandingView v = landingView(signedIn());
    EXPECT_EQ(v.recentMenuText, QStringLiteral("Recent projects (3)"));
    EXPECT_EQ(v.recentMenuHelp, QStringLiteral("Projects previously opened by your account in this workspace."));
    EXPECT_EQ(v.recentTitles, (QStringList{QStringLiteral("app · /home/ada/Code/app"),
                                           QStringLiteral("api · /srv/work/api/"), QStringLiteral("/ · /")}));
    EXPECT_EQ(v.recentDirectories, (QStringList{QStringLiteral("/home/ada/Code/app"), QStringLiteral("/srv/work/api/"),
                                                QStringLiteral("/")}));
}

// Folder, project and workspace names come from outside: each is shown on one line with its
// invisible direction controls shown, never obeyed; the keys a choice reports stay as they are.
TEST(LandingTexts, NamesAndPathsFromOutsideAreShownByTheNameRules)
{
    // Each outside string carries a line break or U+202E. Line breaks become spaces, and U+202E is
    // written out as "<U+202E>" rather than applied. This holds for the project name, summary
    // title, detail, folder fact, workspace texts and recent titles. recentDirectories keeps the
    // path with its original line break.
    LandingInputs in = signedIn();
    in.displayProfile = QStringLiteral("invoice\u202Egnp.yp");
    in.configurationRoot = QStringLiteral("/home/ada/invoice\u202Egnp.yp");
    in.tenantName = QStringLiteral("Acme\nWest");
    in.workspaces = {{QStringLiteral("t-1"), QStringLiteral("Acme\nWest"), QStringLiteral("Owner"), true}};
    in.recentProjects = {recent("/home/ada/a\nb")};
    const LandingView v = landingView(in);
    const QString shown = QStringLiteral("invoice<U+202E>gnp.yp");
    EXPECT_EQ(v.projectName, shown);
    EXPECT_EQ(v.summaryTitle, shown);
    EXPECT_EQ(v.projectDetail, QStringLiteral("Existing local application · ") + shown);
    EXPECT_EQ(v.folderFact, QStringLiteral("/home/ada/") + shown);
    EXPECT_EQ(v.workspaceMenuText, QStringLiteral("Acme West"));
    EXPECT_EQ(v.workspaceTitles, QStringList{QStringLiteral("Acme West")});
    EXPECT_EQ(v.identityName, QStringLiteral("Acme West"));
    EXPECT_EQ(v.workspaceFact, QStringLiteral("Acme West"));
    EXPECT_EQ(v.recentTitles, QStringList{QStringLiteral("a b · /home/ada/a b")});
    EXPECT_EQ(v.recentDirectories, QStringList{QStringLiteral("/home/ada/a\nb")});
}

TEST(LandingTexts, WorkspaceMenuListsNamesAloneInTheModelsOrder)
{
    // The menu lists workspace names only, in input order, with workspaceIDs as a parallel list so
    // one index picks both. The menu text is the tenant name, and clearing the tenant gives an
    // empty menu text.
    LandingInputs in = signedIn();
    const LandingView v = landingView(in);
    EXPECT_EQ(v.workspaceMenuText, QStringLiteral("Acme Labs"));
    EXPECT_EQ(v.workspaceTitles, (QStringList{QStringLiteral("Acme Labs"), QStringLiteral("Side Project")}));
    EXPECT_EQ(v.workspaceIDs, (QStringList{QStringLiteral("t-1"), QStringLiteral("t-2")}));

    in.tenantName.clear();
    EXPECT_EQ(landingView(in).workspaceMenuText, QString());
}

TEST(LandingTexts, StatusLineShowsACleanupFailureInTheErrorColourOverTheMessage)
{
    // Without a cleanup failure, the status is the message in the muted colour. The accessible
    // name prefixes "Workspace status: " to whichever text is shown.
    LandingInputs in = signedIn();
    in.message = QStringLiteral("Signed in to your Tavrilo workspace.");
    LandingView v = landingView(in);
    EXPECT_EQ(v.statusText, in.message);
    EXPECT_EQ(v.statusColor, Palette::muted());
    EXPECT_EQ(v.statusAccessibleName, QStringLiteral("Workspace status: Signed in to your Tavrilo workspace."));

    in.cleanupFailure = QStringLiteral("Session cleanup failed. Retry Stop or close. The platform did not answer.");
    // Setting cleanupFailure replaces the message and switches the colour to the error colour.
    v = landingView(in);
    EXPECT_EQ(v.statusText, *in.cleanupFailure);
    EXPECT_EQ(v.statusColor, Palette::error());
    EXPECT_EQ(v.statusAccessibleName, QStringLiteral("Workspace status: ") + *in.cleanupFailure);

    // An empty failure text is still a failure: it is shown (empty) rather than the message.
    in.cleanupFailure = QString();
    EXPECT_EQ(landingView(in).statusText, QString());
}

TEST(LandingTexts, NoticeIsShownOnlyWhenThereIsOne)
{
    // noticeShown is false until projectSelectionNotice is set, and the notice text is then passed
    // through unchanged.
    LandingInputs in = signedIn();
    EXPECT_FALSE(landingView(in).noticeShown);
    in.projectSelectionNotice =
        QStringLiteral("Recent project history is unavailable on this computer. Choose a project folder to continue.");
    const LandingView v = landingView(in);
    EXPECT_TRUE(v.noticeShown);
    EXPECT_EQ(v.noticeText, in.projectSelectionNotice);
}

TEST(LandingTexts, RepositoryButtonSaysWhileAnOpeningRuns)
{
    // The repository button switches to its in-progress wording only while projectOpening is set.
    // The toggle text follows showingRepository: "Hide repository entry" while the form is shown,
    // "Open repository…" when it is hidden.
    LandingInputs in = signedIn();
    EXPECT_EQ(landingView(in).repositoryButtonText, QStringLiteral("Choose parent folder and open"));
    EXPECT_EQ(landingView(in).repositoryToggleText, QStringLiteral("Hide repository entry"));
    in.projectOpening = true;
    EXPECT_EQ(landingView(in).repositoryButtonText, QStringLiteral("Opening repository…"));
    in.showingRepository = false;
    EXPECT_EQ(landingView(in).repositoryToggleText, QStringLiteral("Open repository…"));
}

TEST(LandingTexts, ConnectionDotIsGreenOnlyWhenSignedInToAWorkspace)
{
    // Signed in with a cloud connection, the dot is green. The signed-out dot is compared by
    // rgb(), which ignores alpha, to prove its colour differs, and its alpha is checked separately
    // at 0.75.
    EXPECT_EQ(landingView(signedIn()).connectionDotColor, Palette::green());
    const QColor waiting = landingView(signedOut()).connectionDotColor;
    EXPECT_NE(waiting.rgb(), Palette::green().rgb());
    EXPECT_NEAR(waiting.alphaF(), 0.75, 0.001);
}

// role and plan are the inputs. details is the expected list under the identity name, and access
// is the expected ACCESS text.
struct IdentityCase
{
    const char *name;
    const char *role;
    const char *plan;
    QStringList details;
    const char *access; // nullptr: no ACCESS fact
};

class LandingIdentity : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(LandingIdentity, ShowsRoleAndPlanOnlyWhenKnown)
{
    // The accessible name joins the tenant name and the details with ", ". The ACCESS fact appears
    // only when role or plan is non-empty. With both present, the two are joined by a middle dot,
    // as in "Owner · Team plan".
    const IdentityCase &c = GetParam();
    LandingInputs in = signedIn();
    in.role = QString::fromUtf8(c.role);
    in.planName = QString::fromUtf8(c.plan);
    const LandingView v = landingView(in);
    EXPECT_EQ(v.identityName, QStringLiteral("Acme Labs"));
    EXPECT_EQ(v.identityDetails, c.details);
    EXPECT_EQ(v.identityAccessibleName,
              (QStringList{QStringLiteral("Acme Labs")} + c.details).join(QStringLiteral(", ")));
    EXPECT_EQ(v.workspaceFact, QStringLiteral("Acme Labs"));
    EXPECT_EQ(v.accessFactShown, c.access != nullptr);
    if (c.access) {
        EXPECT_EQ(v.accessFact, QString::fromUtf8(c.access));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LandingIdentity,
    ::testing::Values(
        IdentityCase{"Neither", "", "", {}, nullptr},
        IdentityCase{"RoleOnly", "Owner", "", {QStringLiteral("Owner")}, "Owner"},
        IdentityCase{"PlanOnly", "", "Team plan", {QStringLiteral("Team plan")}, "Team plan"},
        IdentityCase{
            "Both", "Owner", "Team plan", {QStringLiteral("Owner"), QStringLiteral("Team plan")}, "Owner · Team plan"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LandingSummary, SignedOutAsksToSignInAndShowsNoAccess)
{
    // A role left in the inputs after signing out must not produce an ACCESS fact. The workspace
    // fact asks for sign-in instead, and the footer reads "Linux · Native workspace".
    LandingInputs in = signedOut();
    in.role = QStringLiteral("Owner"); // left over from an earlier sign-in
    const LandingView v = landingView(in);
    EXPECT_EQ(v.workspaceFact, QStringLiteral("Sign in to see your workspaces"));
    EXPECT_FALSE(v.accessFactShown);
    EXPECT_EQ(v.footerText, QStringLiteral("Linux · Native workspace"));
}

TEST(LandingSummary, AppearsFrom1200PointsWide)
{
    // The summary shows from a column width of 1200 upward. 1199.99 staying hidden shows that the
    // comparison uses the exact value, not a rounded one.
    LandingInputs in = signedIn();
    for (const auto &[width, shown] : {std::pair{1199.0, false}, {1199.99, false}, {1200.0, true}, {1440.0, true}}) {
        in.columnWidth = width;
        EXPECT_EQ(landingView(in).summaryShown, shown) << width;
    }
}
} // namespace

namespace
{
// Started from the home folder (as a desktop menu starts it) with no project named, the landing
// does not offer the whole home folder as the project: the card asks for a project folder. A root
// named in the environment or chosen by the user is offered whatever it is.
struct RootCase
{
    const char *name;
    // root is the configured root, chosen is whether the user or the environment named it, and
    // asks is whether the card should ask for a folder instead.
    const char *root;
    bool chosen;
    bool asks;
};

class LandingRoot : public ::testing::TestWithParam<RootCase>
{
};

TEST_P(LandingRoot, AsksForAProjectRatherThanOfferTheHomeFolder)
{
    const RootCase &c = GetParam();
    // The home folder is the same for every row. A root equal to it, with a trailing slash, or
    // above it asks for a folder unless chosen. A sibling whose name only begins like the home
    // folder does not ask, so whole path components are compared, not string prefixes.
    LandingInputs in = signedIn();
    in.configurationRoot = QString::fromUtf8(c.root);
    in.rootChosen = c.chosen;
    in.homeFolder = QStringLiteral("/home/ada");
    in.displayProfile = QStringLiteral("ada");
    const LandingView v = landingView(in);
    // Whether the card asks or offers, it stays enabled while nothing runs.
    EXPECT_EQ(v.projectCardChooses, c.asks);
    EXPECT_TRUE(v.projectCardEnabled);
    if (c.asks) {
        // When asking, every project text switches to the folder prompt, and the detail names the
        // root the program started in.
        EXPECT_EQ(v.projectName, QStringLiteral("Choose a project folder"));
        EXPECT_EQ(v.projectDetail, QStringLiteral("Started in ") + QString::fromUtf8(c.root) +
                                       QStringLiteral(", which holds all your files"));
        EXPECT_EQ(v.projectCardAction, QStringLiteral("Choose folder"));
        EXPECT_EQ(v.projectCardAccessibleName, QStringLiteral("Choose project folder"));
        EXPECT_EQ(v.folderFact, QStringLiteral("Choose a project folder"));
        EXPECT_EQ(v.summaryTitle, QStringLiteral("Choose a project folder"));
    } else {
        // When offering, the card shows the display profile and the root unchanged.
        EXPECT_EQ(v.projectName, QStringLiteral("ada"));
        EXPECT_EQ(v.projectCardAction, QStringLiteral("Open workspace"));
        EXPECT_EQ(v.folderFact, QString::fromUtf8(c.root));
    }
    // While a turn runs the chooser is held back; so is the card that stands for it.
    in.running = true;
    EXPECT_EQ(landingView(in).projectCardEnabled, !c.asks);
}

INSTANTIATE_TEST_SUITE_P(Table, LandingRoot,
                         ::testing::Values(RootCase{"TheHomeFolder", "/home/ada", false, true},
                                           RootCase{"TheHomeFolderWithASlash", "/home/ada/", false, true},
                                           RootCase{"AFolderAboveIt", "/home", false, true},
                                           RootCase{"TheFileSystemRoot", "/", false, true},
                                           RootCase{"AProjectInsideIt", "/home/ada/code/atlas", false, false},
                                           RootCase{"ASiblingWithTheSameStart", "/home/adam", false, false},
                                           RootCase{"AFolderElsewhere", "/srv/projects/atlas", false, false},
                                           RootCase{"TheHomeFolderNamedOnPurpose", "/home/ada", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LandingRoot, WithoutAHomeOrAConfigurationNothingIsAsked)
{
    // Asking needs both a home folder and a configured root. Clearing either leaves
    // projectCardChooses false, even with rootChosen false.
    LandingInputs in = signedIn();
    in.rootChosen = false;
    in.homeFolder.clear();
    EXPECT_FALSE(landingView(in).projectCardChooses);
    in.homeFolder = QStringLiteral("/home/ada");
    in.configurationRoot.reset();
    EXPECT_FALSE(landingView(in).projectCardChooses);
}
} // namespace
