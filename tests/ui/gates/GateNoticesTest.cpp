#include "ui/gates/GateNotices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using Approval = EventProjection::Approval;
using Elicitation = EventProjection::Elicitation;

Approval gate(const char *id, const char *summary, std::optional<QString> decision = std::nullopt)
{
    Approval approval;
    approval.id = QString::fromUtf8(id);
    approval.tool = QStringLiteral("approve_deploy");
    approval.summary = QString::fromUtf8(summary);
    approval.decision = std::move(decision);
    return approval;
}

Elicitation request(const char *id, const char *message)
{
    Elicitation elicitation;
    elicitation.id = elicitation.requestID = QString::fromUtf8(id);
    elicitation.mode = QStringLiteral("form");
    elicitation.message = QString::fromUtf8(message);
    return elicitation;
}

// What the window shows first, then one change: the notice the change gives.
struct NoticeCase
{
    const char *name;
    std::function<void(QString &status, EventProjection &)> change;
    QString notice;
};

class Notices : public ::testing::TestWithParam<NoticeCase>
{
};

TEST_P(Notices, OnlyWhatIsNewIsTold)
{
    gatenotices::Told told;
    QString status = QStringLiteral("Specialists connected.");
    EventProjection projection;
    projection.approvals = {gate("gate-1", "Ship the fix"), gate("gate-0", "Done", QStringLiteral("approved"))};
    projection.elicitations = {request("req-1", "Which branch?")};
    // What shows when the window starts is no news.
    EXPECT_EQ(gatenotices::news(told, status, projection), QString());
    GetParam().change(status, projection);
    EXPECT_EQ(gatenotices::news(told, status, projection), GetParam().notice);
    // Told once.
    EXPECT_EQ(gatenotices::news(told, status, projection), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Notices,
    ::testing::Values(
        NoticeCase{"NothingChanged", [](QString &, EventProjection &) {}, QString()},
        NoticeCase{"AFailedReply",
                   [](QString &s, EventProjection &) {
                       s = QStringLiteral("The platform refused this workspace tool request (PLATFORM_UNAVAILABLE).");
                   },
                   QStringLiteral("The platform refused this workspace tool request (PLATFORM_UNAVAILABLE).")},
        NoticeCase{"AStatusLineEmptied", [](QString &s, EventProjection &) { s.clear(); }, QString()},
        NoticeCase{"AnApprovalArrives",
                   [](QString &, EventProjection &p) { p.approvals.append(gate("gate-2", "Ship the docs")); },
                   QStringLiteral("Approval waiting: Deploy approval: Ship the docs.")},
        NoticeCase{"AnApprovalArrivesDecided",
                   [](QString &, EventProjection &p) {
                       p.approvals.append(gate("gate-2", "Ship the docs", QStringLiteral("declined")));
                   },
                   QString()},
        NoticeCase{"AnApprovalDecided",
                   [](QString &, EventProjection &p) { p.approvals[0].decision = QStringLiteral("approved"); },
                   QString()},
        NoticeCase{"AnInputRequestArrives",
                   [](QString &, EventProjection &p) { p.elicitations.append(request("req-2", "Which tag?")); },
                   QStringLiteral("Input request waiting: Which tag?")},
        NoticeCase{"AReplyRecordedAndTheRequestGone",
                   [](QString &s, EventProjection &p) {
                       s = QStringLiteral("Runtime input response recorded.");
                       p.elicitations.clear();
                   },
                   QStringLiteral("Runtime input response recorded.")},
        NoticeCase{"AFailureAndAGateAtOnce",
                   [](QString &s, EventProjection &p) {
                       s = QStringLiteral("Realtime connection lost.");
                       p.approvals.append(gate("gate-2", "Ship the docs"));
                   },
                   QStringLiteral("Realtime connection lost. Approval waiting: Deploy approval: Ship the docs.")}),
    [](const auto &info) { return std::string(info.param.name); });

// A gate that leaves and comes back is news again; one that stayed is not.
TEST(Notices, AGateThatComesBackIsToldAgain)
{
    gatenotices::Told told;
    EventProjection projection;
    projection.approvals = {gate("gate-1", "Ship the fix")};
    gatenotices::news(told, QString(), projection);
    projection.approvals.clear();
    EXPECT_EQ(gatenotices::news(told, QString(), projection), QString());
    projection.approvals = {gate("gate-1", "Ship the fix")};
    EXPECT_EQ(gatenotices::news(told, QString(), projection),
              QStringLiteral("Approval waiting: Deploy approval: Ship the fix."));
}
} // namespace
