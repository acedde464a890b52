/*
 * Checks headerView, which turns one HeaderInputs value into a HeaderView: which of the four
 * header controls may be used, plus the texts, tooltips and show flags of the header lines. Every
 * test starts from connected(), changes a few inputs and compares fields of the returned view. The
 * table suite changes exactly one input per case, so each row shows what that input alone switches
 * off.
 */
#include "ui/working/HeaderPresenter.h"

#include <gtest/gtest.h>

namespace
{
// The baseline that enables every control, as the Connected row expects. planName, teamRevision
// and unattributedLedgerLabel stay unset, which is why the optional-lines test starts with all
// three hidden. closingSession, controlInFlight and ledgerRefreshRunning stay at their defaults,
// so the table can switch them on one at a time.
HeaderInputs connected()
{
    HeaderInputs in;
    in.displayProfile = QStringLiteral("tavrilo-code");
    in.controlsConnected = true;
    in.cloudConnected = true;
    in.signedIn = true;
    in.hasConfiguration = true;
    in.tenantName = QStringLiteral("Acme Labs");
    in.role = QStringLiteral("Owner");
    // The second workspace has an empty role, and its title still keeps the separator: "Side · ".
    in.workspaces = {{QStringLiteral("t-1"), QStringLiteral("Acme Labs"), QStringLiteral("Owner"), true},
                     {QStringLiteral("t-2"), QStringLiteral("Side"), QString(), false}};
    in.workspaceLedgerLabel = QStringLiteral("Month · 1,200 tokens");
    in.sessionLedgerLabel = QStringLiteral("Session · Usage pending");
    in.persistedCostLabel = QStringLiteral("$0.12");
    in.sessionTokenLabel = QStringLiteral("Live usage pending");
    return in;
}

// change is a plain function pointer, so each row's lambda must capture nothing. The four flags
// are the expected profile, workspace menu, refresh and account states, in that order.
struct Case
{
    const char *name;
    void (*change)(HeaderInputs &);
    bool profile;
    bool menu;
    bool refresh;
    bool account;
};

class HeaderState : public ::testing::TestWithParam<Case>
{
};

TEST_P(HeaderState, EnablesWhatMayStart)
{
    const Case &c = GetParam();
    HeaderInputs in = connected();
    c.change(in);
    const HeaderView v = headerView(in);
    EXPECT_EQ(v.profileEnabled, c.profile);
    EXPECT_EQ(v.workspaceMenuEnabled, c.menu);
    EXPECT_EQ(v.refreshEnabled, c.refresh);
    EXPECT_EQ(v.accountEnabled, c.account);
}

// Across the rows, closing disables everything and a control in flight disables only the menu. A
// running ledger refresh disables only refresh, losing the controls connection disables menu and
// refresh, and a missing configuration disables only the account button.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderState,
    ::testing::Values(
        Case{"Connected", [](HeaderInputs &) {}, true, true, true, true},
        Case{"Closing", [](HeaderInputs &in) { in.closingSession = true; }, false, false, false, false},
        Case{"ControlInFlight", [](HeaderInputs &in) { in.controlInFlight = true; }, true, false, true, true},
        Case{"LedgerRefreshRunning", [](HeaderInputs &in) { in.ledgerRefreshRunning = true; }, true, true, false, true},
        Case{"NotConnected", [](HeaderInputs &in) { in.controlsConnected = false; }, true, false, false, true},
        Case{"NoConfiguration", [](HeaderInputs &in) { in.hasConfiguration = false; }, true, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The menu text is the tenant, " · " and the role, and it keeps a trailing separator when the role
// is empty. Only an empty tenant name gives "Local workspace", and the role is then ignored even
// when set.
TEST(HeaderTexts, WorkspaceMenuNamesWorkspaceAndRoleOrTheLocalWorkspace)
{
    HeaderInputs in = connected();
    HeaderView v = headerView(in);
    EXPECT_EQ(v.workspaceMenuText, QStringLiteral("Acme Labs · Owner"));
    EXPECT_EQ(v.workspaceTitles, (QStringList{QStringLiteral("Acme Labs · Owner"), QStringLiteral("Side · ")}));
    EXPECT_EQ(v.workspaceIDs, (QStringList{QStringLiteral("t-1"), QStringLiteral("t-2")}));
    in.role.clear();
    EXPECT_EQ(headerView(in).workspaceMenuText, QStringLiteral("Acme Labs · "));
    in.tenantName.clear();
    in.role = QStringLiteral("Owner");
    EXPECT_EQ(headerView(in).workspaceMenuText, QStringLiteral("Local workspace"));
}

// Names come from the platform and the project folder: each on one line, its direction kept in.
TEST(HeaderTexts, NamesFromOutsideAreShownByTheNameRules)
{
    HeaderInputs in = connected();
    const QString hebrew = QStringLiteral("\u05E6\u05D5\u05D5\u05EA");
    // The right-to-left override is expected back spelt out as the literal text "<U+202E>", not as
    // the control character.
    in.displayProfile = QStringLiteral("\u202Egnp.yp");
    in.tenantName = QStringLiteral("Acme\nWest");
    in.role = hebrew;
    // Each line break becomes one space: "Acme\nWest" gives "Acme West", and the two-character
    // "\r\n" gives a single space in "Team plan".
    in.planName = QStringLiteral("Team\r\nplan");
    in.workspaces = {{QStringLiteral("t-1"), QStringLiteral("Acme\nWest"), hebrew, true}};
    const HeaderView v = headerView(in);
    // The Hebrew role is expected wrapped in the first-strong isolate U+2068 and the
    // pop-directional isolate U+2069, both in the menu text and in the workspace title.
    const QString isolatedRole = QStringLiteral("\u2068") + hebrew + QStringLiteral("\u2069");
    EXPECT_EQ(v.profileText, QStringLiteral("<U+202E>gnp.yp"));
    EXPECT_EQ(v.workspaceMenuText, QStringLiteral("Acme West · ") + isolatedRole);
    EXPECT_EQ(v.workspaceTitles, QStringList{QStringLiteral("Acme West · ") + isolatedRole});
    EXPECT_EQ(v.workspaceIDs, QStringList{QStringLiteral("t-1")});
    EXPECT_EQ(v.planText, QStringLiteral("Team plan"));
}

TEST(HeaderTexts, OptionalLinesAppearOnlyWithTheirValues)
{
    HeaderInputs in = connected();
    HeaderView v = headerView(in);
    EXPECT_FALSE(v.planShown);
    EXPECT_FALSE(v.revisionShown);
    EXPECT_FALSE(v.unattributedShown);

    // This revision is 64 characters long. The text shows only its first 12 after "Tavrilo team ·
    // ", the help carries it whole, and the short "abc" below is shown uncut.
    const QString revision = QStringLiteral("0123456789abcdef").repeated(4);
    in.planName = QStringLiteral("Team plan");
    in.teamRevision = revision;
    in.unattributedLedgerLabel = QStringLiteral("Unattributed · 40 tokens · $0.01");
    v = headerView(in);
    EXPECT_TRUE(v.planShown);
    EXPECT_EQ(v.planText, QStringLiteral("Team plan"));
    EXPECT_EQ(v.revisionText, QStringLiteral("Tavrilo team · 0123456789ab"));
    EXPECT_EQ(v.revisionHelp, revision);
    EXPECT_TRUE(v.unattributedShown);
    EXPECT_EQ(v.unattributedText, *in.unattributedLedgerLabel);

    in.teamRevision = QStringLiteral("abc");
    EXPECT_EQ(headerView(in).revisionText, QStringLiteral("Tavrilo team · abc"));
}

TEST(HeaderTexts, TooltipsJoinTheLedgerLabelsAndTheLiveTokens)
{
    // ledgerHelp is the workspace and session ledger labels, one per line, followed by a fixed
    // sentence. costHelp is a fixed sentence followed by sessionTokenLabel, and persistedCostLabel
    // appears in neither.
    const HeaderView v = headerView(connected());
    EXPECT_EQ(v.ledgerHelp,
              QStringLiteral("Month · 1,200 tokens\nSession · Usage pending\nPersisted usage for this "
                             "workspace and project session. Unconfirmed requests are not counted as zero."));
    EXPECT_EQ(v.costHelp, QStringLiteral("Persisted records; unattributed usage is never assigned to specialists. "
                                         "Live usage pending"));
}

TEST(HeaderTexts, AccountButtonSaysAccountOnlyWithAnAccessToken)
{
    // signedIn and cloudConnected are cleared together, so this test alone does not show which
    // flag each of the two texts follows.
    HeaderInputs in = connected();
    EXPECT_EQ(headerView(in).accountText, QStringLiteral("Account"));
    EXPECT_EQ(headerView(in).connectionText, QStringLiteral("Signed in"));
    in.signedIn = false;
    in.cloudConnected = false;
    EXPECT_EQ(headerView(in).accountText, QStringLiteral("Sign in"));
    EXPECT_EQ(headerView(in).connectionText, QStringLiteral("Sign in required"));
}
} // namespace
