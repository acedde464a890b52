#pragma once

#include "live/EventProjection.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <limits>

// A criterion of the recorded details: its position ("1.") and its text.
struct NumberedLine
{
    Q_GADGET
    QML_VALUE_TYPE(numberedLine)
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(QString text MEMBER text)

public:
    bool operator==(const NumberedLine &) const = default;

    QString number;
    QString text;
};

// What the window's model says about answering approvals, read on every redraw.
struct ApprovalControls
{
    QString sessionID;
    bool controlsConnected = false;
    bool controlInFlight = false;
    QSet<QString> answeredApprovalIDs; // tool-use ids

    bool operator==(const ApprovalControls &) const = default;
};

// One approval card. Texts that are empty are not shown; line limits use the largest int for "no
// limit", as Text.maximumLineCount does.
struct ApprovalCard
{
    Q_GADGET
    QML_VALUE_TYPE(approvalCard)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool decided MEMBER decided)
    Q_PROPERTY(QString chevronSymbol MEMBER chevronSymbol)
    Q_PROPERTY(QString decisionText MEMBER decisionText)
    Q_PROPERTY(QString summary MEMBER summary)
    Q_PROPERTY(int summaryLineLimit MEMBER summaryLineLimit)
    Q_PROPERTY(bool showCriteriaCount MEMBER showCriteriaCount)
    Q_PROPERTY(QString criteriaCountText MEMBER criteriaCountText)
    Q_PROPERTY(bool showDetails MEMBER showDetails)
    Q_PROPERTY(bool detailsHeightFixed MEMBER detailsHeightFixed)
    Q_PROPERTY(QVariantList criteria READ criteriaValues)
    Q_PROPERTY(QStringList detailLines MEMBER detailLines)
    Q_PROPERTY(QString recordedText MEMBER recordedText)
    Q_PROPERTY(QString roundText MEMBER roundText)
    Q_PROPERTY(QString turnRevisionText MEMBER turnRevisionText)
    Q_PROPERTY(QString turnRevisionSource MEMBER turnRevisionSource)
    Q_PROPERTY(bool showProof MEMBER showProof)
    Q_PROPERTY(QString proofText MEMBER proofText)
    Q_PROPERTY(bool answerable MEMBER answerable)
    Q_PROPERTY(bool showFullText MEMBER showFullText)
    Q_PROPERTY(QString gateName MEMBER gateName)
    Q_PROPERTY(QString approveName MEMBER approveName)
    Q_PROPERTY(QString declineName MEMBER declineName)

public:
    bool operator==(const ApprovalCard &) const = default;

    static constexpr int kNoLineLimit = std::numeric_limits<int>::max();
    static constexpr int kDetailsHeight = 160; // exact off screen, the most in the window

    QString id;
    QString title;         // "Deploy approval" or "Brief approval"
    bool decided = false;  // the chevron and the decision show in the header
    QString chevronSymbol; // "chevron.down" while the details are open, else "chevron.right"
    QString decisionText;  // "Approved"
    QString summary;
    int summaryLineLimit = kNoLineLimit;
    bool showCriteriaCount = false;
    QString criteriaCountText; // "3 acceptance criteria recorded"
    bool showDetails = false;
    bool detailsHeightFixed = false; // kDetailsHeight exactly, else at most that
    QList<NumberedLine> criteria;    // under the heading "Acceptance criteria" when not empty
    QStringList detailLines;
    QString recordedText;     // "Recorded …"
    QString roundText;        // "Round …"
    QString turnRevisionText; // "Turn …\nRevision …", only when both are known
    QString turnRevisionSource; // the same of the ids as they came, what a copy of it gives
    bool showProof = false;   // the proof row with Decline and Approve
    QString proofText;
    bool answerable = false; // the proof row's buttons are enabled
    // The card shows its details and cuts some of what it shows (the summary, a criterion, a detail
    // line): the whole of them is offered in a full view (`approvalrules::fullText`).
    bool showFullText = false;
    // What a screen reader calls the card and its two answers, so that each answer says which gate
    // it decides: "Deploy approval: Ship the fix", "Approve Deploy approval: Ship the fix".
    QString gateName;
    QString approveName;
    QString declineName;

    QVariantList criteriaValues() const;
};

namespace approvalrules
{
bool isDeployGate(const EventProjection::Approval &approval);
// "Deploy approval" or "Brief approval".
QString title(const EventProjection::Approval &approval);
// The gate as a screen reader names it: its title and its summary's first line.
QString gateName(const EventProjection::Approval &approval);
// Ready, and a deploy gate or a brief carrying its proof.
bool proofComplete(const EventProjection::Approval &approval);
bool sameSession(const EventProjection::Approval &approval, const QString &sessionID);
// The proof row's buttons may be pressed.
bool answerable(const EventProjection::Approval &approval, const ApprovalControls &controls);
// "Same-session verified proposal", "Session requires verification" or "Waiting for complete
// runtime proposal".
QString proofText(const EventProjection::Approval &approval, const QString &sessionID);
// Each word's first letter upper case, the rest lower case: "approved" shows "Approved".
QString capitalisedDecision(const QString &decision);
// Everything the card records of `approval` as one text, whole: the summary, the numbered
// acceptance criteria under their heading, and the detail lines.
QString fullText(const EventProjection::Approval &approval);
} // namespace approvalrules

// The card of `approval`; `expanded` when its id is in the view's set of opened approvals.
ApprovalCard approvalCard(const EventProjection::Approval &approval, const ApprovalControls &controls, bool expanded,
                          bool offscreenExport);
