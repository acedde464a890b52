/*
 * Derives the events section's header and its turn status block from an event projection. The
 * block keys below fix the order allBlocks reports. eventsSection pairs each key with a shown flag
 * by index, counts what is open and picks the status line's text and colour. turnStatus builds the
 * error guidance, the reviewer's failing reason and the completion sentence.
 */
#include "ui/gates/EventsSectionPresenter.h"

#include "ui/shared/DisplayText.h"
#include "ui/shared/StatusLine.h"

#include <algorithm>

namespace
{
// Listed in display order; the shown array in eventsSection is matched to allBlocks by index, so
// adding or moving a key means that array must follow.
const QString kErrorBlock = QStringLiteral("turnError");
const QString kCompletion = QStringLiteral("turnCompletion");
const QString kPositions = QStringLiteral("positions");
const QString kUpdates = QStringLiteral("specialistUpdates");
const QString kThinkingHeader = QStringLiteral("thinkingHeader");
const QString kThinkingBody = QStringLiteral("thinkingBody");
const QString kNoApproval = QStringLiteral("noApprovalPending");
const QString kApprovalCards = QStringLiteral("approvalCards");
const QString kInputRequests = QStringLiteral("inputRequests");
const QString kHairline = QStringLiteral("hairline");
const QString kJournalHeader = QStringLiteral("journalHeader");
const QString kJournalRows = QStringLiteral("journalRows");

// The evaluator check whose failing detail is read as the review reason.
const QString kReviewCheck = QStringLiteral("review-fidelity");
} // namespace

const QStringList &EventsSection::allBlocks()
{
    // Built once on first use and handed out by reference; its order is the order the blocks show
    // in.
    static const QStringList blocks{kErrorBlock,     kCompletion,   kPositions,     kUpdates,
                                    kThinkingHeader, kThinkingBody, kNoApproval,    kApprovalCards,
                                    kInputRequests,  kHairline,     kJournalHeader, kJournalRows};
    return blocks;
}

EventsSection eventsSection(const EventProjection &projection, const QString &message,
                            const std::optional<QString> &cleanupFailure, bool thinkingOpen)
{
    EventsSection section;
    // Only approvals without a decision count toward the review counter.
    const auto undecided = std::count_if(projection.approvals.cbegin(), projection.approvals.cend(),
                                         [](const EventProjection::Approval &a) { return !a.decision; });
    section.positionsCounter = QStringLiteral("%1 positions").arg(projection.positions.size());
    // What is open: also the waiting gates past the lists' bound, which the status line reports.
    section.approvalsCounter =
        QStringLiteral("%1 approvals to review").arg(undecided + projection.approvalsBeyondLimit());
    // Example: 4 elicitations and 2 requests past the bound read "6 input requests".
    section.inputRequestsCounter = QStringLiteral("%1 input requests")
                                       .arg(projection.elicitations.size() + projection.requestsBeyondLimit());

    // One flag per key of allBlocks, in the same order. Positions, the thinking header, input
    // requests, the hairline and both journal blocks always show; the no-approval line and the
    // approval cards exclude each other.
    const bool shown[] = {
        projection.errorGuidance().has_value(),
        projection.turnCompleted,
        true,
        !projection.responseOrder.isEmpty(),
        true,
        thinkingOpen,
        projection.approvals.isEmpty(),
        !projection.approvals.isEmpty(),
        true,
        true,
        true,
        true,
    };
    // Guards the count against the twelve keys; it cannot check that their order matches.
    static_assert(std::size(shown) == 12);
    for (qsizetype i = 0; i < EventsSection::allBlocks().size(); ++i)
        if (shown[i])
            section.blocks.append(EventsSection::allBlocks()[i]);

    // Three lines at most: an excerpt holds more than they show.
    section.statusText = displaytext::shownExcerpt(cleanupFailure.value_or(message));
    // The colour is chosen from both the message and the failure, while the text shows the failure
    // whenever one is held.
    section.statusColor = statusline::colour(message, cleanupFailure);
    return section;
}

TurnStatus turnStatus(const EventProjection &projection, bool expandedReviewReason)
{
    TurnStatus status;
    // Without guidance the error block and the review reason stay hidden, even when the reviewer
    // failed.
    if (const std::optional<QString> guidance = projection.errorGuidance()) {
        status.showError = true;
        status.guidance = displaytext::shownBody(*guidance);
        status.errorAccessibleName = QStringLiteral("Turn error. ") + *guidance;
        const auto detail = projection.evaluatorDetails.constFind(kReviewCheck);
        // Case-sensitive on purpose: only the reviewer's own failure verdict carries a reason to read.
        if (projection.evaluatorLabels.value(kReviewCheck) == QLatin1StringView("FAIL") &&
            detail != projection.evaluatorDetails.cend()) {
            status.showReviewReason = true;
            // Four lines while closed: an excerpt holds more than they show.
            status.reviewReason = expandedReviewReason ? displaytext::body(*detail) : displaytext::excerpt(*detail);
            status.reviewReasonSource = *detail;
            status.reviewReasonLineLimit = expandedReviewReason ? TurnStatus::kNoLineLimit : 4;
            status.reviewToggleText =
                expandedReviewReason ? QStringLiteral("Show less") : QStringLiteral("Read full reason");
            // Offered only while the reason is read in full and the body form still cuts it.
            status.showFullReason = expandedReviewReason && displaytext::bodyCuts(*detail);
        }
    }
    if (projection.turnCompleted) {
        status.showCompletion = true;
        const QStringList &checks = EventProjection::releaseLabels();
        // Read-only means every release label is present and NOT_APPLICABLE; a missing label or
        // any other value gives the review sentence. With no release labels at all, all_of is true
        // and the turn reads as read-only.
        const bool readOnly = std::all_of(checks.cbegin(), checks.cend(), [&](const QString &check) {
            const auto label = projection.evaluatorLabels.constFind(check);
            return label != projection.evaluatorLabels.cend() && *label == QLatin1StringView("NOT_APPLICABLE");
        });
        status.completionText = readOnly
                                    ? QStringLiteral("Read-only turn completed · Answer below")
                                    : QStringLiteral("Turn completed · Review the answer and release checks below");
    }
    return status;
}
