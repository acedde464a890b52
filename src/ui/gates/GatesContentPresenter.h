#pragma once

#include "session/KeyedListModel.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/InputRequestsPresenter.h"
#include "ui/gates/PositionsPresenter.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The gates content as the rows of one list: every block is a row, and so is each position, approval
// and input request. The view builds only the rows on screen, whatever the platform sent, and a
// change reaches it as the rows it touched: a decided gate removes its own row and no other.
namespace gatescontent
{
// Space below a row, in points: between the content's blocks and between the positions block's
// items. Within the input requests card the card's own spacing and padding apply.
inline constexpr int kBlockGap = 16;
inline constexpr int kPositionsGap = 9;

// The roles of the rows: `key` names the row (a block's kind, "position:" and the position's id,
// "approval:" and the approval's, "inputRequest:" and the request's). `kind` picks the view: "turnStatus", "positions"
// (the table's head), "position", "specialistUpdates", "thinking", "noApprovalPending", "approval", "inputRequests"
// (the card's head), "inputRequest", "hairline", "journal", and "positionsMore", "approvalsMore" for the line that
// counts a list's rows past its shown pages, which opens the next page. `value` is the row's record (a positionRow, approvalCard or
// inputRequestRow, or the text of a "more" line; nothing for a block, which the view reads from the presenter). `gap`
// is the space below the row outside any card, and `closesCard` ends the input requests card with this row.
const QList<QByteArray> &roles();

// "… and 900 more": rows of a list past the pages shown.
QString moreText(qsizetype hidden);

// The shown rows of the three lists and how many of the first two are not shown. Every input request
// shows: the platform waits on each.
struct Lists
{
    QList<PositionRow> positions;
    qsizetype positionsHidden = 0;
    QList<ApprovalCard> approvals;
    qsizetype approvalsHidden = 0;
    QList<InputRequestRow> requests;
};

// The cards of `approvals`, in their order: every approval that waits for a decision, which the
// platform waits on and no page may hide, and the first `decidedRows` of the decided ones. `hidden`
// counts the decided ones left out.
struct ApprovalRows
{
    QList<ApprovalCard> cards;
    qsizetype hidden = 0;
};
ApprovalRows approvalRows(const QList<EventProjection::Approval> &approvals, const ApprovalControls &controls,
                          const QSet<QString> &expandedIDs, bool offscreenExport, qsizetype decidedRows);

// The rows in the section's order; `blocks` are the section's blocks that show (EventsSection::blocks).
QList<KeyedListModel::Row> rows(const QStringList &blocks, const Lists &lists);

// The row of the first approval that waits for a decision, or -1: where the approvals counter
// leads, since a gate below the content's fold showed nothing of itself.
int firstWaitingApproval(const QList<KeyedListModel::Row> &rows);
} // namespace gatescontent
