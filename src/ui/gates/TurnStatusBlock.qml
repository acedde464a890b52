import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The turn error block (with the independent reviewer's reason) and the turn completion line, as
// `turnStatus(projection, expandedReviewReason)` decides them. Stacked by columns: the reason's lines
// follow the width, and a layout that learns of a new height while it arranges keeps the old one.
Column {
    id: root

    property turnStatus status
    signal reviewReasonToggled()
    signal fullReasonRequested()

    spacing: 16

    Rectangle {
        visible: root.status.showError
        width: root.width
        implicitHeight: errorColumn.implicitHeight + 20
        radius: 8
        color: Qt.rgba(HubPalette.error.r, HubPalette.error.g, HubPalette.error.b, 0.07)
        Accessible.name: root.status.errorAccessibleName

        Column {
            id: errorColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
            spacing: 7
            Item {
                width: errorColumn.width
                implicitHeight: guidance.implicitHeight
                IconImage {
                    id: warning
                    y: 1
                    name: HubIcons.name("exclamationmark.triangle")
                    color: HubPalette.error
                    sourceSize: Qt.size(10, 10)
                }
                Label {
                    id: guidance
                    x: warning.width + 5
                    width: parent.width - x
                    text: root.status.guidance
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: HubFonts.defaultFamily
                    font.pixelSize: 10
                    font.weight: HubFonts.medium
                    color: HubPalette.error
                }
            }
            Label {
                visible: root.status.showReviewReason
                text: qsTr("INDEPENDENT REVIEW REASON")
                font.family: HubFonts.monospacedFamily
                font.pixelSize: 8
                font.weight: HubFonts.semibold
                font.letterSpacing: 0.7
                color: HubPalette.error
            }
            SelectableLines {
                objectName: "reviewReason"
                visible: root.status.showReviewReason
                width: errorColumn.width
                fullText: root.status.reviewReason
                source: root.status.reviewReasonSource
                reachable: true
                title: qsTr("Independent review reason")
                // Folded, four whole lines and an ellipsis; read in full, every line.
                lineLimit: root.status.reviewReasonLineLimit
                font.family: HubFonts.defaultFamily
                font.pixelSize: 10
                color: HubPalette.error
            }
            PlainButton {
                objectName: "reviewReasonToggle"
                visible: root.status.showReviewReason
                text: root.status.reviewToggleText
                font.family: HubFonts.defaultFamily
                font.pixelSize: 9
                font.weight: HubFonts.semibold
                palette.buttonText: HubPalette.error
                onClicked: root.reviewReasonToggled()
            }
            PlainButton {
                objectName: "openFullText"
                visible: root.status.showFullReason
                text: qsTr("Open full text")
                font.family: HubFonts.defaultFamily
                font.pixelSize: 9
                font.weight: HubFonts.semibold
                palette.buttonText: HubPalette.error
                Accessible.name: qsTr("Read the whole review reason")
                onClicked: root.fullReasonRequested()
            }
        }
    }

    Item {
        visible: root.status.showCompletion
        width: root.width
        implicitHeight: Math.max(done.height, completion.implicitHeight)
        IconImage {
            id: done
            // Centred on whole points, as a row layout places them.
            y: Math.round((parent.height - height) / 2)
            name: HubIcons.name("checkmark.circle.fill")
            color: HubPalette.green
            sourceSize: Qt.size(11, 11)
        }
        Label {
            id: completion
            x: done.width + 5
            width: parent.width - x
            // Centred on whole points, as a row layout places them.
            y: Math.round((parent.height - height) / 2)
            text: root.status.completionText
            wrapMode: Text.Wrap
            font.family: HubFonts.defaultFamily
            font.pixelSize: 11
            font.weight: HubFonts.semibold
            color: HubPalette.green
        }
    }
}
