/*
 * Builds the view model of one approval card from a projected approval and the window's answering
 * controls. The approvalrules helpers settle the title, whether the proof is complete, whether the
 * session matches and whether the buttons are live. approvalCard then fills either the decided
 * layout (decision and chevron in the header, a two-line excerpt) or the waiting layout (the proof
 * row), and finally the parts both share: accessible names, criteria, detail lines, recorded,
 * round and turn texts, and whether a full view is offered.
 */
#include "ui/gates/ApprovalCardPresenter.h"

#include "ui/shared/AgentNames.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/GadgetList.h"

namespace approvalrules
{
bool isDeployGate(const EventProjection::Approval &approval)
{
    return approval.tool == QLatin1StringView("approve_deploy");
}

bool proofComplete(const EventProjection::Approval &approval)
{
    // A deploy gate needs only ready; a brief also needs hasBriefProof. Nothing is complete while
    // not ready.
    return approval.ready && (isDeployGate(approval) || approval.hasBriefProof());
}

bool sameSession(const EventProjection::Approval &approval, const QString &sessionID)
{
    // An approval without a session id never counts as the same session, whatever sessionID holds.
    return approval.sessionID && *approval.sessionID == sessionID;
}

bool answerable(const EventProjection::Approval &approval, const ApprovalControls &controls)
{
    // Every condition must hold. Answers already given are matched by toolUseID, not by the card's
    // id.
    return proofComplete(approval) && sameSession(approval, controls.sessionID) && controls.controlsConnected &&
           !controls.controlInFlight && !controls.answeredApprovalIDs.contains(approval.toolUseID);
}

QString proofText(const EventProjection::Approval &approval, const QString &sessionID)
{
    // Checks run in this order, so an incomplete proposal reads as waiting even when its session
    // also differs.
    if (!proofComplete(approval))
        return QStringLiteral("Waiting for complete runtime proposal");
    if (!sameSession(approval, sessionID))
        return QStringLiteral("Session requires verification");
    return QStringLiteral("Same-session verified proposal");
}

QString capitalisedDecision(const QString &decision)
{
    return agentnames::capitalisedWords(decision);
}

QString title(const EventProjection::Approval &approval)
{
    return isDeployGate(approval) ? QStringLiteral("Deploy approval") : QStringLiteral("Brief approval");
}

QString fullText(const EventProjection::Approval &approval)
{
    QString text = approval.summary;
    if (!approval.acceptanceCriteria.isEmpty()) {
        text += QStringLiteral("\n\nAcceptance criteria");
        // Numbering starts at 1: criteria "Builds" and "Tests pass" append "\n1. Builds\n2. Tests
        // pass" after the heading.
        for (qsizetype i = 0; i < approval.acceptanceCriteria.size(); ++i)
            text += QStringLiteral("\n%1. ").arg(i + 1) + approval.acceptanceCriteria[i];
    }
    // The details follow a blank line, one per line; an empty summary still leaves the leading
    // blank lines.
    if (!approval.detail.isEmpty())
        text += QStringLiteral("\n\n") + approval.detail.join(u'\n');
    return text;
}

QString gateName(const EventProjection::Approval &approval)
{
    return title(approval) + QStringLiteral(": ") + displaytext::line(displaytext::excerpt(approval.summary));
}
} // namespace approvalrules

ApprovalCard approvalCard(const EventProjection::Approval &approval, const ApprovalControls &controls, bool expanded,
                          bool offscreenExport)
{
    ApprovalCard card;
    card.id = approval.id;
    card.title = approvalrules::title(approval);
    // The decision's presence alone picks which of the two layouts below is filled.
    card.decided = approval.decision.has_value();
    // Two lines once decided: an excerpt holds more than they show.
    card.summary = card.decided ? displaytext::excerpt(approval.summary) : displaytext::body(approval.summary);
    if (card.decided) {
        card.chevronSymbol = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        card.decisionText = displaytext::line(approvalrules::capitalisedDecision(*approval.decision));
        card.summaryLineLimit = 2;
        // The count stands in for the criteria only while a decided card is closed.
        card.showCriteriaCount = !expanded && !approval.acceptanceCriteria.isEmpty();
        if (card.showCriteriaCount)
            card.criteriaCountText =
                QStringLiteral("%1 acceptance criteria recorded").arg(approval.acceptanceCriteria.size());
    } else {
        card.showProof = true;
        card.proofText = approvalrules::proofText(approval, controls.sessionID);
        card.answerable = approvalrules::answerable(approval, controls);
    }

    card.gateName = approvalrules::gateName(approval);
    card.approveName = QStringLiteral("Approve ") + card.gateName;
    card.declineName = QStringLiteral("Decline ") + card.gateName;

    // Waiting cards always show their details; decided ones only while expanded.
    card.showDetails = !card.decided || expanded;
    card.detailsHeightFixed = offscreenExport;
    for (qsizetype i = 0; i < approval.acceptanceCriteria.size(); ++i)
        card.criteria.append({QStringLiteral("%1.").arg(i + 1), displaytext::body(approval.acceptanceCriteria[i])});
    for (const QString &line : approval.detail)
        card.detailLines.append(displaytext::body(line));
    if (approval.recordedAt)
        card.recordedText = QStringLiteral("Recorded ") + displaytext::line(*approval.recordedAt);
    if (approval.round)
        card.roundText = QStringLiteral("Round ") + displaytext::line(*approval.round);
    // Criteria and detail lines are tested with the body rule, the same one that shapes them on
    // the card.
    const auto cuts = [](const QString &text) { return displaytext::bodyCuts(text); };
    // The summary is tested by the rule that shaped it above: the excerpt once decided, the body
    // while waiting.
    const bool summaryCut =
        card.decided ? displaytext::excerptCuts(approval.summary) : displaytext::bodyCuts(approval.summary);
    // A full view is offered only when the details show and something in them is cut, so a closed
    // decided card never offers one.
    card.showFullText =
        card.showDetails && (summaryCut ||
                             std::any_of(approval.acceptanceCriteria.cbegin(), approval.acceptanceCriteria.cend(), cuts) ||
                             std::any_of(approval.detail.cbegin(), approval.detail.cend(), cuts));
    // Both ids are needed; with only one known, both turn texts stay empty.
    if (approval.turnID && approval.revision) {
        const QString turnRevision = QStringLiteral("Turn %1\nRevision %2");
        card.turnRevisionText =
            turnRevision.arg(displaytext::line(*approval.turnID), displaytext::line(*approval.revision));
        // The source keeps the ids unformatted for copying, while the shown text passes each
        // through displaytext::line.
        card.turnRevisionSource = turnRevision.arg(*approval.turnID, *approval.revision);
    }
    return card;
}

QVariantList ApprovalCard::criteriaValues() const
{
    return gadgetList(criteria);
}
