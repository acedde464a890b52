#pragma once

// A turn whose texts from outside hold a word of 100,000 characters with no place to break (a hash,
// base64, a minified line), in one place of the reconciliation and gates section or in all of them:
// what the views, the export and the benchmarks draw to show that no such text holds the window.
#include "live/EventProjection.h"

#include <QString>

namespace longword
{
inline const QString &word()
{
    static const QString text = QStringLiteral("0123456789abcdef").repeated(6250);
    return text;
}

// The places of the section that show text from outside.
enum Place {
    Nowhere,
    Position,
    Update,
    Thinking,
    ApprovalSummary,
    ApprovalDetails,
    ReviewReason,
    ReleaseChecks,
    InputRequest,
    Everywhere
};

// A failed turn with a position, an update, reasoning, an undecided and a decided approval, an input
// request and every release check: `text` in `place` (in every one for Everywhere), a sentence in
// the others. The owner and the approvals' identities are "tavrilo_builder", "approval-1" and
// "approval-2".
inline EventProjection turn(const QString &text, int place)
{
    const QString sentence = QStringLiteral("The build passes on every target.");
    const auto in = [&](int at) { return place == at || place == Everywhere ? text : sentence; };
    const QString owner = QStringLiteral("tavrilo_builder");
    EventProjection p;
    p.latestErrorCode = QStringLiteral("REVIEW_FAILED");
    p.releaseAuthorized = false;
    const QString position = in(Position);
    p.positions.append({QStringLiteral("p-1"), owner, position, position, position, position});
    p.responseOrder = {owner};
    p.responses.insert(owner, in(Update));
    p.reasoning = {in(Thinking)};
    EventProjection::Approval approval;
    approval.id = QStringLiteral("approval-1");
    approval.toolUseID = QStringLiteral("tool-use-1");
    approval.tool = QStringLiteral("approve_deploy");
    approval.summary = in(ApprovalSummary);
    approval.acceptanceCriteria = {in(ApprovalDetails)};
    approval.detail = {in(ApprovalDetails)};
    approval.recordedAt = approval.round = approval.turnID = approval.revision = in(ApprovalDetails);
    EventProjection::Approval decided = approval;
    decided.id = QStringLiteral("approval-2");
    decided.toolUseID = QStringLiteral("tool-use-2");
    decided.decision = in(ApprovalDetails);
    p.approvals = {approval, decided};
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("request-1");
    request.mode = QStringLiteral("form");
    request.message = in(InputRequest);
    request.fields = {in(InputRequest)};
    p.elicitations.append(request);
    for (const QString &check : EventProjection::releaseLabels()) {
        const bool review = check == QStringLiteral("review-fidelity");
        p.evaluators.insert(check, false);
        p.evaluatorLabels.insert(check, review ? QStringLiteral("FAIL") : in(ReleaseChecks));
        p.evaluatorDetails.insert(check, review ? in(ReviewReason) : in(ReleaseChecks));
    }
    return p;
}
} // namespace longword
