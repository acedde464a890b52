import QtQuick
import Tavrilo.Ui

// One row of the gates content (`GatesPresenter.contentRows`): the block, position, approval or
// input request its kind names, and the space below it. The list builds only the rows on screen.
// Presses go to the root view's state or to the model's actions; the row keeps no state.
Item {
    id: row

    required property string key
    required property string kind
    required property var value
    required property int gap
    required property bool closesCard
    required property real keptHeight

    // The section's presenter, the window's model (actions and connection), the root view's state
    // and the places for input requests' pages.
    property GatesPresenter presenter
    property var hub
    property HubViewState viewState
    property PageSlots pages

    // Some of the row lies within the list's visible part.
    readonly property ListView view: ListView.view
    readonly property bool onScreen: view !== null && y + height > view.contentY && y < view.contentY + view.height

    objectName: key
    // A gate held where the pointer answered it keeps the height its row had, its card stretched to
    // it: its answered form is shorter, and the rows below stay where the pointer left them.
    implicitHeight: Math.max(loader.implicitHeight + gap, keptHeight)
    readonly property real keptCardHeight: keptHeight - gap
    height: implicitHeight

    readonly property var components: ({
        turnStatus: turnStatus, positions: positions, position: position, positionsMore: more,
        specialistUpdates: specialistUpdates, thinking: thinking, noApprovalPending: noApprovalPending,
        approval: approval, approvalsMore: more, inputRequests: inputRequestsHead,
        inputRequest: inputRequest, hairline: hairline, journal: journal
    })

    Loader {
        id: loader
        width: row.width
        sourceComponent: row.components[row.kind] ?? null
    }

    Component {
        id: turnStatus
        TurnStatusBlock {
            status: row.presenter.turnStatus
            onReviewReasonToggled: row.viewState.expandedReviewReason = !row.viewState.expandedReviewReason
            onFullReasonRequested: row.viewState.openFullText("reviewReason")
        }
    }
    Component {
        id: positions
        PositionsBlock {
            block: row.presenter.positions
        }
    }
    Component {
        id: position
        PositionsRow {
            position: row.value
            onOwnerToggled: owner => row.viewState.togglePositionOwner(owner)
            onFullTextRequested: id => row.viewState.openFullText("position", id)
        }
    }
    Component {
        id: specialistUpdates
        SpecialistUpdatesBlock {
            updates: row.presenter.updates
            rows: row.presenter.updateRows
            onAgentToggled: agent => row.viewState.toggleResponseOwner(agent)
            onFullTextRequested: agent => row.viewState.openFullText("update", agent)
        }
    }
    Component {
        id: thinking
        ThinkingBlock {
            presenter: row.presenter
            offscreenExport: row.viewState.offscreenExport
            onOverrideChosen: open => row.viewState.thinkingOverride = open
        }
    }
    Component {
        id: noApprovalPending
        Text {
            text: qsTr("No approval pending")
            font: HubFonts.font("default", 9)
            color: HubPalette.muted
        }
    }
    Component {
        id: approval
        ApprovalCard {
            height: Math.max(implicitHeight, row.keptCardHeight)
            card: row.value
            onChevronPressed: row.viewState.toggleApprovalDetails(card.id)
            onFullTextPressed: row.viewState.openFullText("approval", card.id)
            onAnswerPressed: decision => row.hub.actions.answerApproval(card.id, decision)
        }
    }
    // A list's rows past the pages shown, counted; pressed, it shows the next page.
    Component {
        id: more
        Item {
            implicitHeight: moreButton.implicitHeight
            PlainButton {
                id: moreButton
                objectName: "moreRows"
                width: Math.min(implicitWidth, parent.width)
                text: row.value
                font: HubFonts.font("default", 9)
                palette.buttonText: HubPalette.green
                onClicked: row.presenter.showMoreRows(row.kind)
            }
        }
    }
    Component {
        id: inputRequestsHead
        InputRequestsCard {
            closesCard: row.closesCard
        }
    }
    Component {
        id: inputRequest
        InputRequest {
            height: Math.max(implicitHeight, row.keptCardHeight)
            entry: row.value
            hub: row.hub
            viewState: row.viewState
            pages: row.pages
            onScreen: row.onScreen
            closesCard: row.closesCard
            list: row.view
        }
    }
    Component {
        id: hairline
        Rectangle {
            implicitHeight: 0.5
            color: HubPalette.line
        }
    }
    Component {
        id: journal
        JournalBlock {
            journal: row.presenter.journal
            rows: row.presenter.journalRows
        }
    }
}
