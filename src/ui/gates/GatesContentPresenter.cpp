#include "ui/gates/GatesContentPresenter.h"

#include <QVariant>

#include <algorithm>

namespace gatescontent
{
const QList<QByteArray> &roles()
{
    static const QList<QByteArray> names{"key", "kind", "value", "gap", "closesCard"};
    return names;
}

QString moreText(qsizetype hidden)
{
    return QStringLiteral("\u2026 and %1 more").arg(hidden);
}

QList<KeyedListModel::Row> rows(const QStringList &blocks, const Lists &lists)
{
    QList<KeyedListModel::Row> out;
    const auto add = [&](const QString &key, const char *kind, QVariant value, int gap, bool closesCard = false) {
        out.append({key, {key, QString::fromLatin1(kind), std::move(value), gap, closesCard}});
    };
    const auto block = [&](const char *kind) { add(QString::fromLatin1(kind), kind, {}, kBlockGap); };

    if (blocks.contains(QStringLiteral("turnError")) || blocks.contains(QStringLiteral("turnCompletion")))
        block("turnStatus");

    const bool positionsFollow = !lists.positions.isEmpty() || lists.positionsHidden > 0;
    add(QStringLiteral("positions"), "positions", {}, positionsFollow ? kPositionsGap : kBlockGap);
    for (qsizetype i = 0; i < lists.positions.size(); ++i) {
        const PositionRow &row = lists.positions.at(i);
        const bool last = i + 1 == lists.positions.size() && lists.positionsHidden == 0;
        add(QStringLiteral("position:") + row.id, "position", QVariant::fromValue(row),
            last ? kBlockGap : kPositionsGap);
    }
    if (lists.positionsHidden > 0)
        add(QStringLiteral("positionsMore"), "positionsMore", moreText(lists.positionsHidden), kBlockGap);

    if (blocks.contains(QStringLiteral("specialistUpdates")))
        block("specialistUpdates");
    block("thinking");

    if (blocks.contains(QStringLiteral("noApprovalPending")))
        block("noApprovalPending");
    for (const ApprovalCard &card : lists.approvals)
        add(QStringLiteral("approval:") + card.id, "approval", QVariant::fromValue(card), kBlockGap);
    if (lists.approvalsHidden > 0)
        add(QStringLiteral("approvalsMore"), "approvalsMore", moreText(lists.approvalsHidden), kBlockGap);

    const bool requestsFollow = !lists.requests.isEmpty();
    add(QStringLiteral("inputRequests"), "inputRequests", {}, requestsFollow ? 0 : kBlockGap, !requestsFollow);
    for (qsizetype i = 0; i < lists.requests.size(); ++i) {
        const InputRequestRow &row = lists.requests.at(i);
        const bool last = i + 1 == lists.requests.size();
        add(QStringLiteral("inputRequest:") + row.requestID, "inputRequest", QVariant::fromValue(row),
            last ? kBlockGap : 0, last);
    }

    block("hairline");
    add(QStringLiteral("journal"), "journal", {}, 0);
    return out;
}

ApprovalRows approvalRows(const QList<EventProjection::Approval> &approvals, const ApprovalControls &controls,
                          const QSet<QString> &expandedIDs, bool offscreenExport, qsizetype decidedRows)
{
    ApprovalRows out;
    qsizetype decided = 0;
    for (const EventProjection::Approval &approval : approvals) {
        if (approval.decision && ++decided > decidedRows) {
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
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantList &values = rows.at(i).values;
        if (values.value(kind).toString() == QLatin1StringView("approval") &&
            !values.value(value).value<ApprovalCard>().decided)
            return int(i);
    }
    return -1;
}

HeldApprovals holdingAnswered(QList<EventProjection::Approval> approvals,
                              const QList<EventProjection::Approval> &before, const QSet<QString> &answered)
{
    HeldApprovals out;
    if (answered.isEmpty()) {
        out.approvals = std::move(approvals);
        return out;
    }
    QSet<QString> shown;
    shown.reserve(approvals.size());
    for (const EventProjection::Approval &approval : std::as_const(approvals))
        shown.insert(approval.id);
    for (qsizetype i = 0; i < before.size(); ++i) {
        const EventProjection::Approval &gone = before.at(i);
        if (shown.contains(gone.id) || gone.decision || !answered.contains(gone.toolUseID))
            continue;
        // After the nearest gate before it that is still there; first when none is.
        qsizetype at = 0;
        for (qsizetype j = i - 1; j >= 0; --j)
            if (shown.contains(before.at(j).id)) {
                const QString &id = before.at(j).id;
                const auto it = std::find_if(approvals.cbegin(), approvals.cend(),
                                             [&id](const EventProjection::Approval &a) { return a.id == id; });
                at = it - approvals.cbegin() + 1;
                break;
            }
        approvals.insert(at, gone);
        shown.insert(gone.id);
        out.held.insert(gone.toolUseID);
    }
    out.approvals = std::move(approvals);
    return out;
}

Stops stops(const QList<KeyedListModel::Row> &rows)
{
    static const QSet<QString> withControls{
        QStringLiteral("turnStatus"),        QStringLiteral("position"), QStringLiteral("positionsMore"),
        QStringLiteral("specialistUpdates"), QStringLiteral("thinking"), QStringLiteral("approval"),
        QStringLiteral("approvalsMore"),     QStringLiteral("inputRequest")};
    const qsizetype kind = roles().indexOf("kind");
    const qsizetype value = roles().indexOf("value");
    Stops out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantList &values = rows.at(i).values;
        const QString rowKind = values.value(kind).toString();
        if (!withControls.contains(rowKind))
            continue;
        out.controls.append(int(i));
        if (rowKind == QLatin1StringView("inputRequest") ||
            (rowKind == QLatin1StringView("approval") && !values.value(value).value<ApprovalCard>().decided))
            out.waiting.append(int(i));
    }
    return out;
}

int nextStop(const Stops &stops, int row, bool decisive)
{
    const QList<int> &rows = decisive ? stops.waiting : stops.controls;
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), row);
    return it == rows.cend() ? -1 : *it;
}
} // namespace gatescontent
