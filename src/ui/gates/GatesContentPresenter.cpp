/*
 * Lays out the gates content as keyed rows for a list model and supplies the helpers the view uses
 * around them. rows turns the shown blocks and the prepared lists into rows whose values follow
 * the order of roles. approvalRows pages decided approvals, and holdingAnswered keeps answered
 * items where they stood while the lists change. stops, nextStop and firstWaitingApproval read the
 * built rows back for moving focus, and mayRelease and changedUnderPointer serve pointer handling.
 */
#include "ui/gates/GatesContentPresenter.h"

#include <QVariant>

#include <algorithm>

namespace gatescontent
{
const QList<QByteArray> &roles()
{
    // Order matters: each row's values are appended in this order, and firstWaitingApproval and
    // stops find the kind and value columns by their index here.
    static const QList<QByteArray> names{"key", "kind", "value", "gap", "closesCard", "keptHeight"};
    return names;
}

QString moreText(qsizetype hidden)
{
    // Example: 42 hidden reads "… and 42 more".
    return QStringLiteral("\u2026 and %1 more").arg(hidden);
}

QList<KeyedListModel::Row> rows(const QStringList &blocks, const Lists &lists)
{
    QList<KeyedListModel::Row> out;
    // Each row is keyed by key and carries key, kind, value, gap, closesCard and the height kept
    // for that key, 0 when none is kept.
    const auto add = [&](const QString &key, const char *kind, QVariant value, int gap, bool closesCard = false) {
        out.append(
            {key,
             {key, QString::fromLatin1(kind), std::move(value), gap, closesCard, lists.keptHeights.value(key, 0.0)}});
    };
    const auto block = [&](const char *kind) { add(QString::fromLatin1(kind), kind, {}, kBlockGap); };

    // The error and the completion share one turnStatus row.
    if (blocks.contains(QStringLiteral("turnError")) || blocks.contains(QStringLiteral("turnCompletion")))
        block("turnStatus");

    // The header's gap tightens to kPositionsGap when position rows or a more line follow it.
    const bool positionsFollow = !lists.positions.isEmpty() || lists.positionsHidden > 0;
    add(QStringLiteral("positions"), "positions", {}, positionsFollow ? kPositionsGap : kBlockGap);
    for (qsizetype i = 0; i < lists.positions.size(); ++i) {
        const PositionRow &row = lists.positions.at(i);
        // Only the group's final row takes kBlockGap; when a more line follows, that line takes it
        // instead.
        const bool last = i + 1 == lists.positions.size() && lists.positionsHidden == 0;
        add(QStringLiteral("position:") + row.id, "position", QVariant::fromValue(row),
            last ? kBlockGap : kPositionsGap);
    }
    if (lists.positionsHidden > 0)
        add(QStringLiteral("positionsMore"), "positionsMore", moreText(lists.positionsHidden), kBlockGap);

    if (blocks.contains(QStringLiteral("specialistUpdates")))
        block("specialistUpdates");
    // The thinking row is added whatever blocks holds.
    block("thinking");

    if (blocks.contains(QStringLiteral("noApprovalPending")))
        block("noApprovalPending");
    // Each card is keyed by its approval id, so a card keeps its row while the list around it
    // changes.
    for (const ApprovalCard &card : lists.approvals)
        add(QStringLiteral("approval:") + card.id, "approval", QVariant::fromValue(card), kBlockGap);
    if (lists.approvalsHidden > 0)
        add(QStringLiteral("approvalsMore"), "approvalsMore", moreText(lists.approvalsHidden), kBlockGap);

    const bool requestsFollow = !lists.requests.isEmpty();
    // With no requests the header itself closes the card and takes kBlockGap; otherwise the last
    // request row does both.
    add(QStringLiteral("inputRequests"), "inputRequests", {}, requestsFollow ? 0 : kBlockGap, !requestsFollow);
    for (qsizetype i = 0; i < lists.requests.size(); ++i) {
        const InputRequestRow &row = lists.requests.at(i);
        const bool last = i + 1 == lists.requests.size();
        add(QStringLiteral("inputRequest:") + row.requestID, "inputRequest", QVariant::fromValue(row),
            last ? kBlockGap : 0, last);
    }

    block("hairline");
    // The journal is the final row and takes no gap.
    add(QStringLiteral("journal"), "journal", {}, 0);
    return out;
}

ApprovalRows approvalRows(const QList<EventProjection::Approval> &approvals, const ApprovalControls &controls,
                          const QSet<QString> &expandedIDs, bool offscreenExport, qsizetype decidedRows,
                          const QSet<QString> &held)
{
    ApprovalRows out;
    qsizetype decided = 0;
    for (const EventProjection::Approval &approval : approvals) {
        // Decided approvals count toward the page only when not held, and held or waiting ones
        // always get a card. Example: decidedRows 2 and three unheld decided approvals: the third
        // is hidden and counted.
        if (approval.decision && !held.contains(approval.toolUseID) && ++decided > decidedRows) {
            ++out.hidden;
            continue;
        }
        out.cards.append(approvalCard(approval, controls, expandedIDs.contains(approval.id), offscreenExport));
    }
    return out;
}

int firstWaitingApproval(const QList<KeyedListModel::Row> &rows)
{
    const qsizetype kind = roles().indexOf("kind");
    const qsizetype value = roles().indexOf("value");
    // Returns the row of the first undecided approval card, or -1 when there is none.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantList &values = rows.at(i).values;
        if (values.value(kind).toString() == QLatin1StringView("approval") &&
            !values.value(value).value<ApprovalCard>().decided)
            return int(i);
    }
    return -1;
}

namespace
{
// `now` with each record of `before` that `isHeld` where it stood there. Few are held at once: each
// costs a pass over the list.
template <typename Record, typename KeyOf, typename IsHeld>
QList<Record> keptInPlace(QList<Record> now, const QList<Record> &before, KeyOf keyOf, IsHeld isHeld)
{
    QHash<QString, qsizetype> places;
    // For each held record, places is rebuilt from the current list, since every earlier take and
    // insert shifts positions; that is the pass each one costs.
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!isHeld(before.at(i)))
            continue;
        places.clear();
        places.reserve(now.size());
        for (qsizetype k = 0; k < now.size(); ++k)
            places.insert(keyOf(now.at(k)), k);
        const qsizetype listed = places.value(keyOf(before.at(i)), -1);
        // A held record still listed is moved out of now; one that has left is brought back as it
        // was before.
        Record record = listed >= 0 ? now.takeAt(listed) : before.at(i);
        // After the nearest record before it that is still there; first when none is.
        qsizetype at = 0;
        for (qsizetype j = i - 1; j >= 0; --j)
            if (const qsizetype there = places.value(keyOf(before.at(j)), -1); there >= 0) {
                // When the record was taken from ahead of its anchor, the anchor slid down one, so
                // there already lies just past it. Example: now [A,H,B], before [A,B,H], H held: H
                // is taken from 1, anchor B is at 2, and H goes in at 2, giving [A,B,H].
                at = listed >= 0 && there > listed ? there : there + 1;
                break;
            }
        now.insert(at, std::move(record));
    }
    return now;
}
} // namespace

QList<EventProjection::Approval> holdingAnswered(QList<EventProjection::Approval> approvals,
                                                 const QList<EventProjection::Approval> &before,
                                                 const QSet<QString> &held)
{
    // With nothing held the list passes through as it came.
    if (held.isEmpty())
        return approvals;
    // Approvals are placed by id but held by toolUseID.
    return keptInPlace(
        std::move(approvals), before, [](const EventProjection::Approval &a) { return a.id; },
        [&held](const EventProjection::Approval &a) { return held.contains(a.toolUseID); });
}

QList<EventProjection::Elicitation> holdingAnswered(QList<EventProjection::Elicitation> requests,
                                                    const QList<EventProjection::Elicitation> &before,
                                                    const QSet<QString> &held)
{
    if (held.isEmpty())
        return requests;
    // Requests are both placed and held by requestID.
    return keptInPlace(
        std::move(requests), before, [](const EventProjection::Elicitation &r) { return r.requestID; },
        [&held](const EventProjection::Elicitation &r) { return held.contains(r.requestID); });
}

bool mayRelease(int row, bool listed, bool settled, int pointerRow)
{
    // The row must be listed and settled, and the pointer absent (negative) or on an earlier row;
    // a pointer on this row or a later one keeps it.
    return listed && settled && (pointerRow < 0 || pointerRow < row);
}

QString changedUnderPointer(const QString &what)
{
    return QStringLiteral("The list changed under the pointer: press again to decide ") + what;
}

Stops stops(const QList<KeyedListModel::Row> &rows)
{
    // Kinds whose rows hold controls; headers, the hairline, the journal and the no-approval line
    // are passed over.
    static const QSet<QString> withControls{QStringLiteral("turnStatus"),    QStringLiteral("position"),
                                            QStringLiteral("positionsMore"), QStringLiteral("specialistUpdates"),
                                            QStringLiteral("thinking"),      QStringLiteral("approval"),
                                            QStringLiteral("approvalsMore"), QStringLiteral("inputRequest")};
    const qsizetype kind = roles().indexOf("kind");
    const qsizetype value = roles().indexOf("value");
    Stops out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantList &values = rows.at(i).values;
        const QString rowKind = values.value(kind).toString();
        if (!withControls.contains(rowKind))
            continue;
        out.controls.append(int(i));
        // waiting keeps unanswered requests and undecided approvals. Both lists grow in row order,
        // which the search in nextStop needs.
        if ((rowKind == QLatin1StringView("inputRequest") && !values.value(value).value<InputRequestRow>().answered) ||
            (rowKind == QLatin1StringView("approval") && !values.value(value).value<ApprovalCard>().decided))
            out.waiting.append(int(i));
    }
    return out;
}

int nextStop(const Stops &stops, int row, bool decisive)
{
    const QList<int> &rows = decisive ? stops.waiting : stops.controls;
    // The first stop at or after row: with stops 3, 7 and 12, row 7 gives 7, row 8 gives 12 and
    // row 13 gives -1.
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), row);
    return it == rows.cend() ? -1 : *it;
}
} // namespace gatescontent
