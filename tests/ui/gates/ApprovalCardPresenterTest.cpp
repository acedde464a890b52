/*
 * Checks approvalrules::answerable and approvalCard, which turns an approval, the window's control
 * state, an expansion flag and an off-screen flag into the fields an approval card shows. A proven
 * brief in the window's session, with controls connected and idle, is the baseline and is
 * answerable. Each row of the table changes one or two fields of that baseline and states whether
 * the gate can still be answered and which proof line shows. The other cases check titles, how
 * decided cards fold, the names of the answer buttons, the recorded lines, each shown only when
 * its fields are set, and the fixed details height off screen.
 */
#include "ui/gates/ApprovalCardPresenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Approval = EventProjection::Approval;

// The approval's session and the controls' session both use this value, so the baseline counts as
// the same session.
const QString kSession = QStringLiteral("session-1");

// A brief gate that carries its whole proof, in the window's session.
Approval provenBrief()
{
    Approval a;
    a.id = QStringLiteral("approval-1");
    a.toolUseID = QStringLiteral("tool-use-1");
    a.tool = QStringLiteral("approve_brief");
    a.sessionID = kSession;
    a.summary = QStringLiteral("Ship the parser");
    a.ready = true;
    // Three criteria, so a folded decided card reads "3 acceptance criteria recorded".
    a.acceptanceCriteria = {QStringLiteral("Parses empty input"), QStringLiteral("Rejects NUL"),
                            QStringLiteral("Keeps order")};
    a.turnID = QStringLiteral("turn-7");
    // A 64-character revision passes as proof; the row that sets "short" instead makes the brief
    // incomplete.
    a.revision = QString(64, u'a');
    a.round = QStringLiteral("2");
    return a;
}

ApprovalControls connected()
{
    // The window's session, with controls connected, nothing in flight and nothing yet answered.
    return {kSession, true, false, {}};
}

struct Case
{
    const char *name;
    // Applied to a fresh baseline approval and fresh controls before any check.
    std::function<void(Approval &, ApprovalControls &)> change;
    bool answerable;
    QString proofText;
};

class Answerable : public ::testing::TestWithParam<Case>
{
};

// showProof is expected to be true for every row, because no row decides the approval.
TEST_P(Answerable, OnlyACompleteProposalOfThisSessionWhileNothingElseIsSent)
{
    const Case &c = GetParam();
    Approval approval = provenBrief();
    ApprovalControls controls = connected();
    c.change(approval, controls);
    EXPECT_EQ(approvalrules::answerable(approval, controls), c.answerable);
    // Not expanded and not off screen, so only the approval and the controls decide the fields
    // checked here.
    const ApprovalCard card = approvalCard(approval, controls, false, false);
    EXPECT_TRUE(card.showProof);
    EXPECT_EQ(card.answerable, c.answerable);
    EXPECT_EQ(card.proofText, c.proofText);
}

// The proof line shows when the session matches, even where the controls cannot answer (the
// Disconnected, ControlInFlight and AlreadyAnswered rows).
const QString kVerified = QStringLiteral("Same-session verified proposal");
// Shown when the approval has no session or another one.
const QString kVerify = QStringLiteral("Session requires verification");
// Shown for an incomplete proposal, and it wins over a session mismatch, as the
// IncompleteOfAnotherSession row shows.
const QString kWaiting = QStringLiteral("Waiting for complete runtime proposal");

INSTANTIATE_TEST_SUITE_P(
    Table, Answerable,
    ::testing::Values(
        Case{"ProvenBrief", [](Approval &, ApprovalControls &) {}, true, kVerified},
        Case{"DeployNeedsNoBriefProof",
             [](Approval &a, ApprovalControls &) {
                 a.tool = QStringLiteral("approve_deploy");
                 // A deploy gate stays answerable with no criteria and no revision.
                 a.acceptanceCriteria.clear();
                 a.revision.reset();
             },
             true, kVerified},
        Case{"DeployNotReady",
             [](Approval &a, ApprovalControls &) {
                 a.tool = QStringLiteral("approve_deploy");
                 // A deploy gate still has to be ready.
                 a.ready = false;
             },
             false, kWaiting},
        Case{"BriefWithoutProof", [](Approval &a, ApprovalControls &) { a.revision = QStringLiteral("short"); }, false,
             kWaiting},
        Case{"BriefWithoutCriteria", [](Approval &a, ApprovalControls &) { a.acceptanceCriteria.clear(); }, false,
             kWaiting},
        // Any tool other than the deploy gate is held to the brief's proof.
        Case{"UnknownToolIsABrief", [](Approval &a, ApprovalControls &) { a.tool = QStringLiteral("approve_other"); },
             false, kWaiting},
        Case{"NoSession", [](Approval &a, ApprovalControls &) { a.sessionID.reset(); }, false, kVerify},
        Case{"AnotherSession", [](Approval &a, ApprovalControls &) { a.sessionID = QStringLiteral("session-2"); },
             false, kVerify},
        Case{"IncompleteOfAnotherSession",
             [](Approval &a, ApprovalControls &) {
                 // Both faults at once: the expected text is kWaiting, not kVerify.
                 a.ready = false;
                 a.sessionID = QStringLiteral("session-2");
             },
             false, kWaiting},
        Case{"Disconnected", [](Approval &, ApprovalControls &c) { c.controlsConnected = false; }, false, kVerified},
        Case{"ControlInFlight", [](Approval &, ApprovalControls &c) { c.controlInFlight = true; }, false, kVerified},
        Case{"AlreadyAnswered",
             [](Approval &, ApprovalControls &c) { c.answeredApprovalIDs.insert(QStringLiteral("tool-use-1")); }, false,
             kVerified},
        // The answered set holds tool-use ids, not approval ids.
        Case{"AnsweredSetHoldsAnotherToolUse",
             [](Approval &, ApprovalControls &c) { c.answeredApprovalIDs.insert(QStringLiteral("approval-1")); }, true,
             kVerified}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ApprovalCard, UndecidedShowsItsDetailsAndIgnoresTheExpansion)
{
    // An undecided card must come out the same whether or not it is expanded.
    for (const bool expanded : {false, true}) {
        const ApprovalCard card = approvalCard(provenBrief(), connected(), expanded, false);
        EXPECT_EQ(card.title, QStringLiteral("Brief approval"));
        EXPECT_FALSE(card.decided);
        EXPECT_TRUE(card.chevronSymbol.isEmpty());
        EXPECT_TRUE(card.decisionText.isEmpty());
        EXPECT_EQ(card.summaryLineLimit, ApprovalCard::kNoLineLimit);
        EXPECT_FALSE(card.showCriteriaCount);
        EXPECT_TRUE(card.showDetails);
        ASSERT_EQ(card.criteria.size(), 3);
        // Criteria are numbered from "1." in their given order.
        EXPECT_EQ(card.criteria[0].number, QStringLiteral("1."));
        EXPECT_EQ(card.criteria[2].number, QStringLiteral("3."));
        EXPECT_EQ(card.criteria[2].text, QStringLiteral("Keeps order"));
        EXPECT_TRUE(card.showProof);
    }
}

// Each answer says which gate it decides: the gate's title and its summary's first line, cut.
TEST(ApprovalCard, TheAnswersNameTheirGate)
{
    Approval approval = provenBrief();
    // The newline in the summary becomes a space in the gate's name, as the expected names show.
    approval.summary = QStringLiteral("Ship the parser\nwith its tests");
    const ApprovalCard brief = approvalCard(approval, connected(), false, false);
    EXPECT_EQ(brief.gateName, QStringLiteral("Brief approval: Ship the parser with its tests"));
    EXPECT_EQ(brief.approveName, QStringLiteral("Approve Brief approval: Ship the parser with its tests"));
    EXPECT_EQ(brief.declineName, QStringLiteral("Decline Brief approval: Ship the parser with its tests"));
    approval.tool = QStringLiteral("approve_deploy");
    // A 2000-character summary must be cut: the name keeps its prefix but stays under 600
    // characters.
    approval.summary = QString(2000, u'x');
    const ApprovalCard deploy = approvalCard(approval, connected(), false, false);
    EXPECT_TRUE(deploy.approveName.startsWith(QStringLiteral("Approve Deploy approval: xxx")));
    EXPECT_LT(deploy.approveName.size(), 600);
}

TEST(ApprovalCard, DecidedFoldsToTheCountUntilOpened)
{
    Approval approval = provenBrief();
    // Any decision text makes the card decided.
    approval.decision = QStringLiteral("approved");
    const ApprovalCard folded = approvalCard(approval, connected(), false, false);
    EXPECT_TRUE(folded.decided);
    EXPECT_EQ(folded.chevronSymbol, QStringLiteral("chevron.right"));
    EXPECT_EQ(folded.decisionText, QStringLiteral("Approved"));
    EXPECT_EQ(folded.summaryLineLimit, 2);
    EXPECT_TRUE(folded.showCriteriaCount);
    EXPECT_EQ(folded.criteriaCountText, QStringLiteral("3 acceptance criteria recorded"));
    EXPECT_FALSE(folded.showDetails);
    // A decided card hides its proof and cannot be answered, even with controls connected.
    EXPECT_FALSE(folded.showProof);
    EXPECT_FALSE(folded.answerable);

    const ApprovalCard opened = approvalCard(approval, connected(), true, false);
    // Opening changes only the chevron, the details and the count line; the proof stays hidden.
    EXPECT_EQ(opened.chevronSymbol, QStringLiteral("chevron.down"));
    EXPECT_FALSE(opened.showCriteriaCount);
    EXPECT_TRUE(opened.showDetails);
    EXPECT_FALSE(opened.showProof);

    approval.acceptanceCriteria.clear();
    // The decision text is capitalised word by word ("declined by OPERATOR" becomes "Declined By
    // Operator"), and with no criteria the count line is hidden.
    approval.decision = QStringLiteral("declined by OPERATOR");
    const ApprovalCard empty = approvalCard(approval, connected(), false, false);
    EXPECT_FALSE(empty.showCriteriaCount);
    EXPECT_EQ(empty.decisionText, QStringLiteral("Declined By Operator"));
}

TEST(ApprovalCard, RecordedLinesEachUnderTheirOwnCondition)
{
    Approval approval = provenBrief();
    approval.detail = {QStringLiteral("Scope: parser"), QStringLiteral("Risk: low")};
    approval.recordedAt = QStringLiteral("2026-12-09T08:26:13Z");
    ApprovalCard card = approvalCard(approval, connected(), false, false);
    EXPECT_EQ(card.detailLines, approval.detail);
    EXPECT_EQ(card.recordedText, QStringLiteral("Recorded 2026-12-09T08:26:13Z"));
    EXPECT_EQ(card.roundText, QStringLiteral("Round 2"));
    // The turn line and the revision line are shown only together; removing either the revision or
    // the turn id empties the whole text.
    EXPECT_EQ(card.turnRevisionText, QStringLiteral("Turn turn-7\nRevision ") + QString(64, u'a'));

    approval.revision.reset();
    approval.round.reset();
    card = approvalCard(approval, connected(), false, false);
    EXPECT_TRUE(card.turnRevisionText.isEmpty());
    EXPECT_TRUE(card.roundText.isEmpty());
    EXPECT_FALSE(card.recordedText.isEmpty());

    approval.revision = QStringLiteral("r");
    approval.turnID.reset();
    approval.recordedAt.reset();
    approval.round = QStringLiteral("1");
    card = approvalCard(approval, connected(), false, false);
    EXPECT_TRUE(card.turnRevisionText.isEmpty());
    EXPECT_TRUE(card.recordedText.isEmpty());
    EXPECT_EQ(card.roundText, QStringLiteral("Round 1"));

    // Texts of the platform holding "%1" are kept as they are.
    approval.turnID = QStringLiteral("%2");
    // Placeholder-like text comes through exactly as given, so neither value is treated as an
    // argument of the other.
    approval.revision = QStringLiteral("%1");
    EXPECT_EQ(approvalCard(approval, connected(), false, false).turnRevisionText,
              QStringLiteral("Turn %2\nRevision %1"));
}

TEST(ApprovalCard, DetailsHaveAFixedHeightOnlyOffScreen)
{
    // Only the fourth argument (off screen) sets the fixed details height.
    EXPECT_TRUE(approvalCard(provenBrief(), connected(), false, true).detailsHeightFixed);
    EXPECT_FALSE(approvalCard(provenBrief(), connected(), false, false).detailsHeightFixed);
    Approval deploy = provenBrief();
    deploy.tool = QStringLiteral("approve_deploy");
    // The deploy tool gets its own title; any other tool is titled as a brief.
    EXPECT_EQ(approvalCard(deploy, connected(), false, false).title, QStringLiteral("Deploy approval"));
}
} // namespace
