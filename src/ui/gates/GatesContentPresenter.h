#pragma once

#include "session/KeyedListModel.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/InputRequestsPresenter.h"
#include "ui/gates/PositionsPresenter.h"

#include <QByteArray>
#include <QHash>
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
// counts a list's rows past its shown pages, which opens the next page. `value` is the row's record (a positionRow,
// approvalCard or inputRequestRow, or the text of a "more" line; nothing for a block, which the view reads from the
// presenter). `gap` is the space below the row outside any card, and `closesCard` ends the input requests card with
// this row. `keptHeight` is the height, gap included, that a gate answered by the pointer keeps while it is held where
// it was answered (0 for any other row): its answered form is shorter, and the rows below stay where the pointer left
// them.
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
    // The heights kept by rows held where they were answered, by row key.
    QHash<QString, qreal> keptHeights;
};

// The cards of `approvals`, in their order: every approval that waits for a decision, which the
// platform waits on and no page may hide, every one `held` where it was answered (by tool-use id),
// and the first `decidedRows` of the other decided ones. `hidden` counts the decided ones left out.
struct ApprovalRows
{
    QList<ApprovalCard> cards;
    qsizetype hidden = 0;
};
ApprovalRows approvalRows(const QList<EventProjection::Approval> &approvals, const ApprovalControls &controls,
                          const QSet<QString> &expandedIDs, bool offscreenExport, qsizetype decidedRows,
                          const QSet<QString> &held = {});

// The rows in the section's order; `blocks` are the section's blocks that show (EventsSection::blocks).
QList<KeyedListModel::Row> rows(const QStringList &blocks, const Lists &lists);

// The row of the first approval that waits for a decision, or -1: where the approvals counter
// leads, since a gate below the content's fold showed nothing of itself.
int firstWaitingApproval(const QList<KeyedListModel::Row> &rows);

// `approvals` with each gate of `before` (the list shown last) that is `held` (its tool-use id there)
// where it stood: after the nearest gate before it that is still listed, first when none is. A gate
// answered here stays where the user answered it: the answer takes it out of the list until the
// platform's next list shows it decided, maybe elsewhere, and what is below it must not move under
// the pointer meanwhile. The listed record stands where there is one.
QList<EventProjection::Approval> holdingAnswered(QList<EventProjection::Approval> approvals,
                                                 const QList<EventProjection::Approval> &before,
                                                 const QSet<QString> &held);
// The same for input requests held where they were answered (by request id): an answered request
// leaves the list at once and never comes back.
QList<EventProjection::Elicitation> holdingAnswered(QList<EventProjection::Elicitation> requests,
                                                    const QList<EventProjection::Elicitation> &before,
                                                    const QSet<QString> &held);

// Whether a row held where it was answered, at content row `row`, may now go where its list puts
// it (behind the decided rows' page, or out): the platform has `listed` it since the answer, the
// double-click interval has passed since the last press (`settled`), and the pointer rests neither on
// it nor on any row below it (`pointerRow`, -1 off the list), since those move as it goes.
bool mayRelease(int row, bool listed, bool settled, int pointerRow);

// The status line's sentence for a press refused because its row came under the still pointer a
// moment before: `what` is the row as the sentence names it ("Deploy approval: Ship the fix").
QString changedUnderPointer(const QString &what);

// Where the keyboard's focus may go next, by row: the rows of the gates that wait (an undecided
// approval, an input request) and the rows that may hold a control, each in order.
struct Stops
{
    QList<int> waiting;
    QList<int> controls;

    bool operator==(const Stops &) const = default;
};
Stops stops(const QList<KeyedListModel::Row> &rows);
// The first row at or after `row` that may take the focus once a control of the row before it went:
// after a gate's answer (`decisive`), the next gate that waits; after another control, the next row
// that may hold one; -1 when there is none.
int nextStop(const Stops &stops, int row, bool decisive);
} // namespace gatescontent
