#include "ui/gates/GateNotices.h"

#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/InputRequestsPresenter.h"

#include <QStringList>

QString gatenotices::news(Told &told, const QString &status, const EventProjection &projection)
{
    QStringList notices;
    if (told.started && status != told.status && !status.isEmpty())
        notices.append(status);
    told.status = status;

    QSet<QString> approvals;
    for (const EventProjection::Approval &approval : projection.approvals) {
        if (approval.decision)
            continue;
        approvals.insert(approval.id);
        if (told.started && !told.approvals.contains(approval.id))
            notices.append(QStringLiteral("Approval waiting: ") + approvalrules::gateName(approval) + u'.');
    }
    told.approvals = approvals;

    QSet<QString> requests;
    for (const EventProjection::Elicitation &request : projection.elicitations) {
        requests.insert(request.id);
        if (told.started && !told.requests.contains(request.id))
            notices.append(QStringLiteral("Input request waiting: ") + inputRequestRow(request).title);
    }
    told.requests = requests;

    told.started = true;
    return notices.join(u' ');
}

void GateNotices::refresh()
{
    if (!model())
        return;
    const QString status = model()->cleanupFailure().value_or(model()->message());
    const EventProjection &projection = model()->eventProjection();
    // Most changes of the model (a streamed frame) touch neither the status nor the gates, whose
    // lists are then the very ones seen last: nothing to compare.
    if (m_told.started && status == m_told.status && projection.approvals.isSharedWith(m_approvals) &&
        projection.elicitations.isSharedWith(m_requests))
        return;
    m_approvals = projection.approvals;
    m_requests = projection.elicitations;
    if (const QString notice = gatenotices::news(m_told, status, projection); !notice.isEmpty())
        Q_EMIT announced(notice);
}
