#pragma once

#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/GatesContentPresenter.h"
#include "ui/gates/NativeJournalPresentation.h"
#include "ui/gates/PositionsPresenter.h"
#include "ui/gates/ReleaseChecksPresenter.h"
#include "ui/gates/SpecialistUpdatesPresenter.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/ModelFollower.h"
#include "ui/shared/TextRows.h"

#include "session/KeyedListModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class GatesPointer;

// The reconciliation and gates section's values, followed from the model and the root view's state:
// `GatesPresenter { model: root.model; viewState: root.viewState }`. Each block's value is announced
// on its own signal and only when it differs, so a merged event re-lays out only the blocks whose
// content changed.
class GatesPresenter : public ModelFollower
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubViewState *viewState READ viewState WRITE setViewState NOTIFY viewStateChanged)
    // The pointer over the gates list: where it rests decides when a row held where it was answered
    // goes, and a press on a row that had just come under it decides nothing.
    Q_PROPERTY(GatesPointer *pointer READ pointer WRITE setPointer NOTIFY pointerChanged)
    Q_PROPERTY(EventsSection section READ section NOTIFY sectionChanged)
    Q_PROPERTY(TurnStatus turnStatus READ turnStatus NOTIFY turnStatusChanged)
    Q_PROPERTY(PositionsBlock positions READ positions NOTIFY positionsChanged)
    Q_PROPERTY(SpecialistUpdates updates READ updates NOTIFY updatesChanged)
    // The gates content, a row per block, position, approval and input request, in the section's
    // order (`gatescontent::rows`): the view builds the rows on screen, and a change reaches it as
    // the rows that changed.
    Q_PROPERTY(KeyedListModel *contentRows READ contentRows CONSTANT)
    // The content row of the first approval that waits for a decision, or -1.
    Q_PROPERTY(int waitingApprovalRow READ waitingApprovalRow NOTIFY waitingApprovalRowChanged)
    // The shown updates, one row each with the row gadget's fields as roles, keyed by agent.
    Q_PROPERTY(KeyedListModel *updateRows READ updateRows CONSTANT)
    // The journal's newest rows by event id: each streamed event adds one and drops the oldest,
    // and a list set whole would build every row's items again for each event.
    Q_PROPERTY(KeyedListModel *journalRows READ journalRows CONSTANT)
    Q_PROPERTY(ThinkingDisclosure thinking READ thinking NOTIFY thinkingChanged)
    Q_PROPERTY(JournalBlock journal READ journal NOTIFY journalChanged)
    Q_PROPERTY(ReleaseChecks releaseChecks READ releaseChecks NOTIFY releaseChecksChanged)
    // The reasoning as rows, every block the projection keeps joined as it came (the newest last):
    // a streamed block grows the rows at their end, and the oldest blocks the projection lets go
    // leave them at their start, so a long stream costs what it adds.
    Q_PROPERTY(TextRows *reasoningRows READ reasoningRows CONSTANT)

public:
    explicit GatesPresenter(QObject *parent = nullptr);

    HubViewState *viewState() const { return m_viewState; }
    void setViewState(HubViewState *state);
    GatesPointer *pointer() const;
    void setPointer(GatesPointer *pointer);

    const EventsSection &section() const { return m_section; }
    const TurnStatus &turnStatus() const { return m_turnStatus; }
    const PositionsBlock &positions() const { return m_positions; }
    const SpecialistUpdates &updates() const { return m_updates; }
    KeyedListModel *contentRows() const { return m_contentRows; }
    int waitingApprovalRow() const { return m_waitingApprovalRow; }
    KeyedListModel *updateRows() const { return m_updateRows; }
    KeyedListModel *journalRows() const { return m_journalRows; }
    const ThinkingDisclosure &thinking() const { return m_thinking; }
    // The approval cards shown, in order.
    const QList<ApprovalCard> &approvals() const { return m_content.approvals; }
    const JournalBlock &journal() const { return m_journal; }
    const ReleaseChecks &releaseChecks() const { return m_releaseChecks; }
    TextRows *reasoningRows() const { return m_reasoningRows; }

    // Opens the next page of the list whose "… and N more" row (of `kind` "positionsMore" or
    // "approvalsMore") was pressed.
    Q_INVOKABLE void showMoreRows(const QString &kind);

    // The row at or after `row` that the keyboard's focus goes to once a control of the row before
    // it went, read from the rows (none is built to find it): after a gate's answer (`decisive`) the
    // next gate that waits, else the next row that may hold a control; -1 when there is none. The
    // gates list's `FocusRules.stops`.
    Q_INVOKABLE int nextStop(int row, bool decisive) const;

    // The whole text a full view of `key` (HubViewState::fullTextKey) shows, as the projection holds
    // it when asked: "approval:" and an approval's id (`approvalrules::fullText`), "update:" and an
    // agent's id, "position:" and a position's id, "reviewReason", "thinking" (every reasoning block
    // kept, joined as they came); empty for a key that names nothing.
    Q_INVOKABLE QString fullText(const QString &key) const;
    // Its title: the approval card's, the agent's or owner's name, "Independent review reason".
    Q_INVOKABLE QString fullTextTitle(const QString &key) const;
    // The whole reason of release check `check`, for its pop-up.
    Q_INVOKABLE QString releaseReason(const QString &check) const;

Q_SIGNALS:
    void viewStateChanged();
    void pointerChanged();
    void sectionChanged();
    void turnStatusChanged();
    void positionsChanged();
    void updatesChanged();
    void thinkingChanged();
    void journalChanged();
    void releaseChecksChanged();
    void waitingApprovalRowChanged();

protected:
    void refresh() override;

private:
    // What the content rows are made of; while it stays the same, a refresh makes no row.
    struct ContentInputs
    {
        QList<EventProjection::Position> positions;
        QList<EventProjection::Approval> approvals;
        QList<EventProjection::Elicitation> elicitations;
        QString inspector;
        QSet<QString> positionOwners;
        QSet<QString> approvalIDs;
        ApprovalControls controls;
        bool offscreenExport = false;
        QStringList blocks;
        int morePositionRows = 0;
        int moreDecidedApprovalRows = 0;
        quint64 pendingLists = 0;       // the platform's lists taken so far (HubModel::pendingListsApplied)
        bool sessionActive = false;     // lists still come (HubModel::activeSessionID)
        QSet<QString> answeredRequests; // HubModel::answeredRequestIDs

        bool operator==(const ContentInputs &) const = default;
    };
    // A gate answered here, held where it was answered.
    struct Hold
    {
        quint64 sinceList = 0; // the platform's lists taken when it was answered
        qreal keptHeight = 0;  // its row's height when the pointer last pressed it; 0 after keys alone
        int row = -1;          // its content row when the rows were last made
    };

    // Makes the content rows again when their inputs changed, or when `holdsChanged`.
    void followContent(ContentInputs inputs, bool holdsChanged = false);
    // Holds the gates answered since `previous`, and lets go of those that may go (`mayRelease`).
    void followHolds(const ContentInputs &previous, const ContentInputs &now);
    // Lets go of the held rows that may go now that the pointer moved or settled.
    void followPointer();
    // Whether `hold` may go (`gatescontent::mayRelease`): an approval's once the platform's lists
    // taken are past `pendingLists`' count at its answer; a request's needs no list.
    bool goes(const Hold &hold, std::optional<quint64> pendingLists) const;
    // Says why the press on row `key` decided nothing.
    void sayPressRefused(const QString &key);
    void followReasoning(const QStringList &reasoning);

    QPointer<HubViewState> m_viewState;
    QList<QMetaObject::Connection> m_stateConnections;

    EventsSection m_section;
    TurnStatus m_turnStatus;
    PositionsBlock m_positions;
    SpecialistUpdates m_updates;
    KeyedListModel *m_contentRows;
    int m_waitingApprovalRow = -1;
    KeyedListModel *m_updateRows;
    KeyedListModel *m_journalRows;
    ThinkingDisclosure m_thinking;
    ContentInputs m_contentInputs;
    gatescontent::Lists m_content;
    // The approvals and input requests the rows were made of last, those held included.
    QList<EventProjection::Approval> m_shownApprovals;
    QList<EventProjection::Elicitation> m_shownRequests;
    QHash<QString, Hold> m_heldApprovals; // by tool-use id
    QHash<QString, Hold> m_heldRequests;  // by request id
    QPointer<GatesPointer> m_pointer;
    QList<QMetaObject::Connection> m_pointerConnections;
    gatescontent::Stops m_stops;
    JournalBlock m_journal;
    NativeJournalPresentation::Rows m_journalEntries;
    ReleaseChecks m_releaseChecks;
    QStringList m_reasoning; // the blocks the rows hold
    TextRows *m_reasoningRows;
};
