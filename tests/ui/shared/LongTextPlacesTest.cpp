// A word of 100,000 characters with no place to break (a hash, base64, a minified line) in every
// place of the window that shows text from outside: each place shows a bounded start of it, as it
// came, and says that it was cut, so that no view lays out the whole word.
#include "session/SessionTestSupport.h"
#include "ui/OutsidePlaces.h"
#include "ui/LongWordTurn.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/GatesPresenter.h"
#include "ui/gates/InputRequestsPresenter.h"
#include "ui/gates/PositionsPresenter.h"
#include "ui/gates/ReleaseChecksPresenter.h"
#include "ui/gates/SpecialistUpdatesPresenter.h"
#include "ui/landing/LandingPresenter.h"
#include "ui/shared/DisplayText.h"
#include "ui/working/HeaderPresenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace sessiontest;
using namespace outsideplaces;

const QString kWord = longword::word();

// How a place says that it shows only part of the text.
enum class Cut {
    Marked,  // ends with "… (cut)"
    Ellipsis // "…" where it was cut: at the end of an excerpt, in the middle of a name
};

struct Place
{
    const char *name;
    std::function<QStringList()> shown; // the texts the place shows, given the word
    Cut cut;
    qsizetype units = displaytext::kBodyUnits; // the most it shows
};

ApprovalCard card(const std::function<void(EventProjection::Approval &)> &fill, bool expanded = true)
{
    return approvalCard(approvalWith(fill), {}, expanded, false);
}

EventProjection updateOf(const QString &agent, const QString &response)
{
    EventProjection projection;
    projection.responseOrder = {agent};
    projection.responses.insert(agent, response);
    return projection;
}

ReleaseCheckCell checkCell(const std::function<void(EventProjection &)> &fill)
{
    EventProjection projection;
    fill(projection);
    return releaseChecks(projection).cells.constFirst();
}

EventProjection failedReview()
{
    EventProjection projection;
    projection.latestErrorCode = QStringLiteral("REVIEW_FAILED");
    projection.releaseAuthorized = false;
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("FAIL"));
    projection.evaluatorDetails.insert(QStringLiteral("review-fidelity"), kWord);
    return projection;
}

LandingView landing()
{
    LandingInputs in;
    in.controlsConnected = true;
    in.cloudConnected = true;
    in.displayProfile = kWord;
    in.configurationRoot = QStringLiteral("/home/user/") + kWord;
    in.tenantName = kWord;
    in.workspaces = {{QStringLiteral("tenant-1"), kWord, QStringLiteral("owner"), true}};
    in.recentProjects = {{QStringLiteral("/home/user/") + kWord, QDateTime::currentDateTimeUtc()}};
    return landingView(in);
}

HeaderView header()
{
    HeaderInputs in;
    in.displayProfile = kWord;
    in.tenantName = kWord;
    in.role = QStringLiteral("owner");
    in.workspaces = {{QStringLiteral("tenant-1"), kWord, QStringLiteral("owner"), true}};
    return headerView(in);
}

class LongWordPlace : public ::testing::TestWithParam<Place>
{
};

TEST_P(LongWordPlace, ShowsABoundedTextThatSaysItWasCut)
{
    const QStringList texts = GetParam().shown();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString &text : texts) {
        // The most the place shows and the mark; nothing put in for wrapping.
        EXPECT_LE(text.size(), GetParam().units + 20);
        EXPECT_FALSE(text.contains(QChar(0x200B)));
        if (GetParam().cut == Cut::Marked)
            EXPECT_TRUE(text.endsWith(displaytext::kCutMark)) << text.right(40).toStdString();
        else
            EXPECT_TRUE(text.contains(u'\u2026')) << text.right(40).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongWordPlace,
    ::testing::Values(
        // Positions: the text opened and closed, the three cells, the owner.
        Place{"PositionOpened",
              [] {
                  return QStringList{
                      positionrules::row(positionWith([](auto &p) { p.position = kWord; }), {kOwner}).position};
              },
              Cut::Marked},
        Place{"PositionClosed",
              [] {
                  return QStringList{
                      positionrules::row(positionWith([](auto &p) { p.position = kWord; }), {}).position};
              },
              Cut::Ellipsis},
        Place{"PositionCells",
              [] {
                  const PositionRow row = positionrules::row(positionWith([](auto &p) {
                                                                 p.confidence = kWord;
                                                                 p.dependsOn = kWord;
                                                                 p.conflictsWith = kWord;
                                                             }),
                                                             {});
                  return QStringList{row.confidence, row.dependsOn, row.conflictsWith};
              },
              Cut::Marked},
        Place{"PositionOwner",
              [] {
                  return QStringList{
                      positionrules::row(positionWith([](auto &p) { p.owner = QStringLiteral("tavrilo_") + kWord; }),
                                         {})
                          .displayName};
              },
              Cut::Ellipsis},
        // Specialist updates: opened, closed, the agent's name.
        Place{"UpdateOpened",
              [] { return QStringList{updaterules::update(updateOf(kOwner, kWord), kOwner, {kOwner}).body}; },
              Cut::Marked, displaytext::kUpdateUnits},
        Place{"UpdateClosed", [] { return QStringList{updaterules::update(updateOf(kOwner, kWord), kOwner, {}).body}; },
              Cut::Ellipsis},
        Place{"UpdateAgent",
              [] {
                  const QString agent = QStringLiteral("tavrilo_") + kWord;
                  return QStringList{
                      updaterules::update(updateOf(agent, QStringLiteral("Done.")), agent, {}).displayName};
              },
              Cut::Ellipsis},
        // Approvals: the summary undecided and decided, the recorded details.
        Place{"ApprovalSummary", [] { return QStringList{card([](auto &a) { a.summary = kWord; }).summary}; },
              Cut::Marked},
        Place{"ApprovalSummaryDecided",
              [] {
                  return QStringList{card([](auto &a) {
                                         a.summary = kWord;
                                         a.decision = QStringLiteral("approved");
                                     }).summary};
              },
              Cut::Ellipsis},
        Place{"ApprovalCriteriaAndDetails",
              [] {
                  const ApprovalCard c = card([](auto &a) {
                      a.acceptanceCriteria = {kWord};
                      a.detail = {kWord, kWord};
                  });
                  return QStringList{c.criteria.constFirst().text} + c.detailLines;
              },
              Cut::Marked},
        Place{"ApprovalRecordedLines",
              [] {
                  const ApprovalCard c = card([](auto &a) {
                      a.recordedAt = kWord;
                      a.round = kWord;
                      a.turnID = kWord;
                      a.revision = kWord;
                      a.decision = kWord;
                  });
                  return QStringList{c.recordedText, c.roundText, c.turnRevisionText, c.decisionText};
              },
              Cut::Ellipsis},
        // Release checks: an evaluator's own label, its reason whole and in the cell.
        Place{"ReleaseCheckLabel",
              [] {
                  const ReleaseCheckCell cell =
                      checkCell([](auto &p) { p.evaluatorLabels.insert(QStringLiteral("build-green"), kWord); });
                  return QStringList{cell.statusText, cell.title};
              },
              Cut::Ellipsis},
        Place{"ReleaseCheckReason",
              [] {
                  return QStringList{checkCell([](auto &p) {
                                         p.evaluatorDetails.insert(QStringLiteral("build-green"), kWord);
                                     }).reason};
              },
              Cut::Marked},
        Place{"ReleaseCheckReasonInItsCell",
              [] {
                  return QStringList{checkCell([](auto &p) {
                                         p.evaluatorDetails.insert(QStringLiteral("build-green"), kWord);
                                     }).reasonExcerpt};
              },
              Cut::Ellipsis},
        // The turn's review reason opened and closed, and the status line.
        Place{"ReviewReasonOpened", [] { return QStringList{turnStatus(failedReview(), true).reviewReason}; },
              Cut::Marked},
        Place{"ReviewReasonClosed", [] { return QStringList{turnStatus(failedReview(), false).reviewReason}; },
              Cut::Ellipsis},
        Place{"StatusLine",
              [] { return QStringList{eventsSection(EventProjection(), kWord, std::nullopt, false).statusText}; },
              Cut::Ellipsis},
        // An input request's message, and a field's name as its row binds it.
        Place{"InputRequestFields",
              [] {
                  EventProjection::Elicitation request;
                  request.id = request.requestID = QStringLiteral("request-1");
                  request.mode = QStringLiteral("form");
                  request.message = kWord;
                  request.fields = {kWord};
                  return QStringList{inputRequestRow(request).message, DisplayText::name(kWord)};
              },
              Cut::Ellipsis},
        // Workspace and project names, on the landing selector and in the header.
        Place{"WorkspaceNames",
              [] {
                  const LandingView l = landing();
                  const HeaderView h = header();
                  return QStringList{l.workspaceMenuText, l.identityName, h.workspaceMenuText} + l.workspaceTitles +
                         h.workspaceTitles;
              },
              Cut::Ellipsis},
        Place{"ProjectNames",
              [] {
                  const LandingView l = landing();
                  return QStringList{l.projectName, l.projectDetail, header().profileText} + l.recentTitles;
              },
              Cut::Ellipsis}),
    [](const ::testing::TestParamInfo<Place> &info) { return std::string(info.param.name); });
} // namespace
