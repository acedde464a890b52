/*
 * Checks gatenotices::news, which compares what the window shows now with what a Told record says
 * was already announced. What the window shows is a status sentence, a count of outcomes, the
 * approvals and the input requests. news returns a notice only for what is new. The first call on
 * a fresh Told takes the current state as its baseline and returns an empty string; later calls
 * update Told, so the same state is not told twice. Separate tests check a gate that leaves and
 * returns, and how firstWords shortens a summary.
 */
#include "ui/gates/GateNotices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using Approval = EventProjection::Approval;
using Elicitation = EventProjection::Elicitation;

// A gate for the approve_deploy tool; without a decision it is waiting and can be news, and with
// one it is not.
Approval gate(const char *id, const char *summary, std::optional<QString> decision = std::nullopt)
{
    Approval approval;
    approval.id = QString::fromUtf8(id);
    approval.tool = QStringLiteral("approve_deploy");
    approval.summary = QString::fromUtf8(summary);
    approval.decision = std::move(decision);
    return approval;
}

// An input request in form mode whose id and requestID are the same.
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
    // Runs between the two calls to news and may change the status, the outcome count and the
    // projection.
    std::function<void(QString &status, quint64 &outcomes, EventProjection &)> change;
    QString notice;
};

class Notices : public ::testing::TestWithParam<NoticeCase>
{
};

TEST_P(Notices, OnlyWhatIsNewIsTold)
{
    gatenotices::Told told;
    QString status = QStringLiteral("Specialists connected.");
    // The outcome count is what makes an unchanged status news again: raising it retells the same
    // sentence.
    quint64 outcomes = 4;
    EventProjection projection;
    projection.approvals = {gate("gate-1", "Ship the fix"), gate("gate-0", "Done", QStringLiteral("approved"))};
    projection.elicitations = {request("req-1", "Which branch?")};
    // What shows when the window starts is no news.
    EXPECT_EQ(gatenotices::news(told, status, outcomes, projection), QString());
    // The baseline call above has already run, so only this change can produce the expected
    // notice.
    GetParam().change(status, outcomes, projection);
    EXPECT_EQ(gatenotices::news(told, status, outcomes, projection), GetParam().notice);
    // Told once.
    EXPECT_EQ(gatenotices::news(told, status, outcomes, projection), QString());
}

// Adds waiting approvals numbered from gate-2, each with a summary longer than the notice keeps,
// so the expected text shows the cut and its ellipsis.
void arrive(EventProjection &p, int approvals)
{
    for (int i = 0; i < approvals; ++i)
        p.approvals.append(gate(qPrintable(QStringLiteral("gate-%1").arg(i + 2)),
                                qPrintable(QStringLiteral("Ship build %1 to the staging environment").arg(i + 2))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Notices,
    ::testing::Values(
        NoticeCase{"NothingChanged", [](QString &, quint64 &, EventProjection &) {}, QString()},
        NoticeCase{"AFailedReply",
                   [](QString &s, quint64 &, EventProjection &) {
                       // A new status sentence on its own is told word for word.
                       s = QStringLiteral("The platform refused this workspace tool request (PLATFORM_UNAVAILABLE).");
                   },
                   QStringLiteral("The platform refused this workspace tool request (PLATFORM_UNAVAILABLE).")},
        // A decision's outcome said again in the same words is told again.
        NoticeCase{"TheSameOutcomeAgain", [](QString &, quint64 &o, EventProjection &) { ++o; },
                   QStringLiteral("Specialists connected.")},
        NoticeCase{"AStatusLineEmptied", [](QString &s, quint64 &, EventProjection &) { s.clear(); }, QString()},
        NoticeCase{"AnApprovalArrives", [](QString &, quint64 &, EventProjection &p) { arrive(p, 1); },
                   QStringLiteral("Approval waiting: Ship build 2 to the staging\u2026")},
        NoticeCase{"ABurstOfApprovals", [](QString &, quint64 &, EventProjection &p) { arrive(p, 3); },
                   QStringLiteral("3 approvals waiting, the first: Ship build 2 to the staging\u2026")},
        NoticeCase{"AnApprovalArrivesDecided",
                   [](QString &, quint64 &, EventProjection &p) {
                       // An approval that arrives already decided is not news.
                       p.approvals.append(gate("gate-2", "Ship the docs", QStringLiteral("declined")));
                   },
                   QString()},
        NoticeCase{"AnApprovalDecided",
                   [](QString &, quint64 &, EventProjection &p) { p.approvals[0].decision = QStringLiteral("approved"); },
                   QString()},
        NoticeCase{"AnInputRequestArrives",
                   [](QString &, quint64 &, EventProjection &p) { p.elicitations.append(request("req-2", "Which tag?")); },
                   QStringLiteral("Input request waiting: Which tag?")},
        NoticeCase{"ABurstOfInputRequests",
                   [](QString &, quint64 &, EventProjection &p) {
                       // Two new requests are told as a count with the first one's message.
                       p.elicitations.append(request("req-2", "Which tag?"));
                       p.elicitations.append(request("req-3", "Which database?"));
                   },
                   QStringLiteral("2 input requests waiting, the first: Which tag?")},
        NoticeCase{"AReplyRecordedAndTheRequestGone",
                   [](QString &s, quint64 &o, EventProjection &p) {
                       // Only the status is told: the rise in outcomes retells it, and the request
                       // leaving adds nothing.
                       s = QStringLiteral("Runtime input response recorded.");
                       ++o;
                       p.elicitations.clear();
                   },
                   QStringLiteral("Runtime input response recorded.")},
        NoticeCase{"AFailureAndGatesAtOnce",
                   [](QString &s, quint64 &, EventProjection &p) {
                       // The expected text joins the pieces with spaces in the order status,
                       // approvals, input requests, with a full stop added after the status.
                       s = QStringLiteral("Realtime connection lost");
                       arrive(p, 1);
                       p.elicitations.append(request("req-2", "Which tag?"));
                   },
                   QStringLiteral("Realtime connection lost. Approval waiting: Ship build 2 to the staging\u2026 "
                                  "Input request waiting: Which tag?")}),
    [](const auto &info) { return std::string(info.param.name); });

// A gate that leaves and comes back is news again; one that stayed is not.
TEST(Notices, AGateThatComesBackIsToldAgain)
{
    // One Told shared by the three calls, so each sees what the one before recorded.
    gatenotices::Told told;
    EventProjection projection;
    projection.approvals = {gate("gate-1", "Ship the fix")};
    gatenotices::news(told, QString(), 0, projection);
    projection.approvals.clear();
    // A gate leaving is not told, but Told must no longer hold it for the next call to count its
    // return as news.
    EXPECT_EQ(gatenotices::news(told, QString(), 0, projection), QString());
    projection.approvals = {gate("gate-1", "Ship the fix")};
    // The whole short summary fits, so it ends with a full stop rather than an ellipsis.
    EXPECT_EQ(gatenotices::news(told, QString(), 0, projection), QStringLiteral("Approval waiting: Ship the fix."));
}

// A gate is told by the first words of its summary: at most six words and 48 characters, a word
// never cut unless it alone is longer, nothing past the first line, and "…" where there is more.
TEST(Notices, TheFirstWordsOfASummary)
{
    struct WordsCase
    {
        const char *name;
        QString text;
        QString want;
    };
    // Sixty letters each followed by a combining accent, 120 code units with no space. Cut to 48
    // characters, the result is 96 code units, so each accent stays with its letter.
    const QString marks = QStringLiteral("e\u0301").repeated(60);
    const WordsCase cases[] = {
        {"Short", QStringLiteral("Ship the fix"), QStringLiteral("Ship the fix")},
        {"SixWordsOfMore", QStringLiteral("Ship the --greeting option to every user of the tool"),
         QStringLiteral("Ship the --greeting option to every\u2026")},
        {"CharactersBeforeSixWords",
         QStringLiteral("Deploy configuration-management-improvements everywhere immediately please"),
         QStringLiteral("Deploy configuration-management-improvements\u2026")},
        {"TheFirstLineOnly", QStringLiteral("Ship it\nThen tell the team"), QStringLiteral("Ship it\u2026")},
        {"SpacesAround", QStringLiteral("   Ship it   "), QStringLiteral("Ship it")},
        {"OneLongWordCutBetweenCharacters", marks, marks.first(96) + QStringLiteral("\u2026")},
        {"Empty", QString(), QString()},
    };
    for (const WordsCase &c : cases) {
        // The cases share one test, so the trace names the case that fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatenotices::firstWords(c.text), c.want);
    }
}
} // namespace
