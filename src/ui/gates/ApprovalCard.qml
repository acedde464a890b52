import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// One approval gate. `approvalCard(...)` decides every text and state; the card lays them out and
// forwards the presses: the root view toggles its expansion set, the model answers the gate.
Rectangle {
    id: root

    property approvalCard card
    signal chevronPressed()
    signal answerPressed(string decision)
    signal fullTextPressed()

    objectName: "approvalCard:" + card.id
    implicitHeight: column.implicitHeight + 24
    radius: 9
    // While its answers are disabled for a moment (another gate's decision in flight), the card
    // holds the focus that goes to them, and hands it on once they are enabled.
    FocusRules.holdsFocus: true
    Accessible.role: Accessible.Grouping
    Accessible.name: root.card.gateName
    color: HubPalette.paper

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            AbstractButton {
                objectName: "approvalChevron"
                visible: root.card.decided
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Show recorded approval criteria and details")
                contentItem: IconImage {
                    name: HubIcons.name(root.card.chevronSymbol)
                    color: HubPalette.ink
                    sourceSize: Qt.size(10, 10)
                }
                onClicked: root.chevronPressed()
            }
            IconImage {
                name: HubIcons.name("checkmark.shield")
                color: HubPalette.ink
                sourceSize: Qt.size(10, 10)
            }
            Label {
                text: root.card.title
                font.family: HubFonts.defaultFamily
                font.pixelSize: 10
                font.weight: HubFonts.medium
                color: HubPalette.ink
            }
            Item { Layout.fillWidth: true }
            Label {
                visible: root.card.decided
                text: root.card.decisionText
                textFormat: Text.PlainText
                font.family: HubFonts.defaultFamily
                font.pixelSize: 10
                color: HubPalette.muted
            }
        }

        Label {
            id: summary
            objectName: "approvalSummary"
            Layout.fillWidth: true
            text: root.card.summary
            textFormat: Text.PlainText
            wrapMode: DisplayText.wrapMode(text)
            maximumLineCount: root.card.summaryLineLimit
            elide: Text.ElideRight
            font.family: HubFonts.defaultFamily
            font.pixelSize: 10
            color: HubPalette.ink
            HubToolTip {
                text: root.card.summary
                shown: summaryHover.hovered && summary.truncated
            }
            HoverHandler { id: summaryHover }
        }

        Label {
            visible: root.card.showCriteriaCount
            text: root.card.criteriaCountText
            font.family: HubFonts.defaultFamily
            font.pixelSize: 9
            color: HubPalette.muted
        }

        Flickable {
            id: details
            objectName: "approvalDetails"
            visible: root.card.showDetails
            Layout.fillWidth: true
            Layout.preferredHeight: root.card.detailsHeightFixed ? 160 : Math.min(160, recorded.implicitHeight)
            contentHeight: recorded.implicitHeight
            clip: true
            interactive: !root.card.detailsHeightFixed
            ScrollBar.vertical: ScrollBar {
                id: detailsBar
                policy: root.card.detailsHeightFixed ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
            }

            // Clear of the scroll bar, which would lie over the ends of the lines.
            ColumnLayout {
                id: recorded
                width: details.width - (detailsBar.visible ? detailsBar.width : 0)
                spacing: 8
                Label {
                    visible: root.card.criteria.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Acceptance criteria")
                    font.family: HubFonts.defaultFamily
                    font.pixelSize: 10
                    font.weight: HubFonts.semibold
                    color: HubPalette.ink
                }
                Repeater {
                    model: root.card.criteria
                    delegate: RowLayout {
                        required property numberedLine modelData
                        Layout.fillWidth: true
                        spacing: 6
                        Label { text: modelData.number; font.family: HubFonts.defaultFamily; font.pixelSize: 10; color: HubPalette.ink; Layout.alignment: Qt.AlignTop }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            wrapMode: DisplayText.wrapMode(text)
                            font.family: HubFonts.defaultFamily
                            font.pixelSize: 10
                            color: HubPalette.ink
                        }
                    }
                }
                Repeater {
                    model: root.card.detailLines
                    delegate: Label {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: DisplayText.wrapMode(text)
                        font.family: HubFonts.defaultFamily
                        font.pixelSize: 10
                        color: HubPalette.muted
                    }
                }
                Label {
                    visible: root.card.recordedText.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: root.card.recordedText
                    textFormat: Text.PlainText
                    font.family: HubFonts.defaultFamily
                    font.pixelSize: 9
                    color: HubPalette.muted
                }
                Label {
                    visible: root.card.roundText.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: root.card.roundText
                    textFormat: Text.PlainText
                    font.family: HubFonts.monospacedFamily
                    font.pixelSize: 9
                    color: HubPalette.muted
                }
                TextEdit {
                    visible: root.card.turnRevisionText.length > 0
                    Layout.fillWidth: true
                    text: root.card.turnRevisionText
                    CopySource.text: root.card.turnRevisionSource
                    textFormat: Text.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WrapAnywhere
                    font.family: HubFonts.monospacedFamily
                    font.pixelSize: 8
                    color: HubPalette.muted
                }
            }
        }

        // What the card cut of its texts is there whole, in a full view.
        PlainButton {
            objectName: "openFullText"
            visible: root.card.showFullText
            text: qsTr("Open full text")
            font.family: HubFonts.defaultFamily
            font.pixelSize: 9
            palette.buttonText: HubPalette.green
            Accessible.name: qsTr("Read the whole approval text")
            onClicked: root.fullTextPressed()
        }

        // The proof line beside the answers, or above them in a narrow card.
        AnswerRow {
            visible: root.card.showProof
            enabled: root.card.answerable
            Layout.fillWidth: true
            caption: root.card.proofText
            captionFont: HubFonts.font("default", 8)
            AnswerButton {
                objectName: "declineButton"
                FocusRules.decisive: true
                Accessible.name: root.card.declineName
                text: qsTr("Decline")
                font.family: HubFonts.defaultFamily
                font.pixelSize: 9
                onClicked: root.answerPressed("declined")
            }
            AnswerButton {
                objectName: "approveButton"
                FocusRules.decisive: true
                Accessible.name: root.card.approveName
                text: qsTr("Approve")
                font.family: HubFonts.defaultFamily
                font.pixelSize: 9
                onClicked: root.answerPressed("approved")
            }
        }
    }
}
