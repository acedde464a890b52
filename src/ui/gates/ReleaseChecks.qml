import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// The release checks of the turn: the delivery badge and one cell per check. What each cell says
// and how it looks comes from `releaseChecks(projection)`; this view only lays it out. It takes the
// width it is given and stacks its parts: positioners, not layouts, since the grid's columns follow
// that width and a layout placing them kept the rows of its first, narrower placing.
Column {
    id: root

    property releaseChecks checks
    // Check keys whose full reason is open; owned by the root view.
    property var openDetails: []
    // The whole reason of a check, read when its pop-up opens.
    property var reasonOf: check => ""
    signal detailsOpened(string key)
    signal detailsClosed(string key)

    spacing: 6
    Accessible.name: qsTr("Release checks; unreported results are not run after a held turn")

    RowLayout {
        width: root.width
        Label {
            text: qsTr("RELEASE CHECKS")
            font.family: HubFonts.monospacedFamily
            font.pixelSize: 8
            font.weight: HubFonts.medium
            font.letterSpacing: 1
            color: HubPalette.muted
        }
        Item { Layout.fillWidth: true }
        Label {
            visible: root.checks.badgeText.length > 0
            text: root.checks.badgeText
            textFormat: Text.PlainText
            font.family: HubFonts.monospacedFamily
            font.pixelSize: 8
            font.weight: HubFonts.semibold
            color: root.checks.badgeColor
        }
    }

    // Three columns where each cell has room for its "Read full reason", fewer in a narrower card:
    // in a third of the smallest window's card the button's label and every check's name were cut
    // mid-word.
    TextMetrics {
        id: readReason
        font: HubFonts.font("default", 10)
        text: qsTr("Read full reason")
    }
    Grid {
        id: grid
        readonly property real leastCell: Math.ceil(readReason.advanceWidth) + 14
        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
        width: root.width
        columns: Math.max(1, Math.min(3, Math.floor((width + columnSpacing) / (leastCell + columnSpacing))))
        columnSpacing: 5
        rowSpacing: 6
        Repeater {
            model: root.checks.cells
            delegate: Rectangle {
                id: cell
                required property releaseCheckCell modelData
                objectName: "releaseCheck:" + modelData.key
                width: grid.cellWidth
                implicitHeight: Math.max(42, content.implicitHeight) + 14
                radius: 8
                color: modelData.background
                Accessible.name: modelData.title
                // The reason in full where the cell shows less of it.
                HubToolTip {
                    text: cell.modelData.reason
                    shown: hover.hovered && (reasonLine.truncated || cell.modelData.reasonExcerpt !== text)
                }
                HoverHandler { id: hover }

                ColumnLayout {
                    id: content
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 7 }
                    spacing: 3
                    // The title is the check's name and its status. In a narrow cell one line held
                    // only the name and the status was cut away, so the status goes to the next line
                    // when the two do not fit, and the name wraps after its hyphens: never cut.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        IconImage {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            name: HubIcons.name(cell.modelData.symbol)
                            color: cell.modelData.color
                            sourceSize: Qt.size(8, 8)
                        }
                        Flow {
                            id: title
                            Layout.fillWidth: true
                            spacing: titleFont.advanceWidth(" ")
                            FontMetrics {
                                id: titleFont
                                font: checkName.font
                            }
                            Label {
                                id: checkName
                                width: Math.min(implicitWidth, title.width)
                                text: cell.modelData.nameText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: HubFonts.monospacedFamily
                                font.pixelSize: 8
                                font.weight: HubFonts.medium
                                color: cell.modelData.color
                            }
                            Label {
                                objectName: "releaseCheckStatus"
                                width: Math.min(implicitWidth, title.width)
                                text: cell.modelData.statusText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: checkName.font
                                color: cell.modelData.color
                            }
                        }
                    }
                    Label {
                        id: reasonLine
                        Layout.fillWidth: true
                        text: cell.modelData.reasonExcerpt
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: HubFonts.defaultFamily
                        font.pixelSize: 9
                        color: HubPalette.muted
                    }
                    PlainButton {
                        id: readButton
                        objectName: "readReason:" + cell.modelData.key
                        text: qsTr("Read full reason")
                        font.family: HubFonts.defaultFamily
                        font.pixelSize: 10
                        palette.buttonText: HubPalette.green
                        Accessible.name: cell.modelData.readReasonAccessibleName
                        onClicked: popup.visible ? root.detailsClosed(cell.modelData.key)
                                                 : root.detailsOpened(cell.modelData.key)
                    }
                }

                // A Binding, not a property binding: a popup that closes itself (Escape, a press
                // outside) writes its own visibility, which would cut a plain binding for good.
                Binding {
                    target: popup
                    property: "visible"
                    // Only in a window: a screen that is not shown has none to open it in. Once the
                    // screen is in the window again, not while it is being put there.
                    value: root.openDetails.indexOf(cell.modelData.key) >= 0 && cell.Window.window !== null
                    delayed: true
                }
                // Opens under its button and stays inside the window: moved in from an edge it
                // would cross, and never larger than the window leaves, its reason scrolling.
                Popup {
                    id: popup
                    objectName: "reasonPopup:" + cell.modelData.key
                    readonly property Item room: Overlay.overlay
                    parent: readButton
                    y: readButton.height + 4
                    margins: 12
                    width: Math.min(420, room ? room.width - 2 * margins : 420)
                    height: Math.min(280, room ? room.height - 2 * margins : 280)
                    padding: 20
                    // Its Close takes the focus, so that Tab stays in it and Escape closes it; a press
                    // on its opener closes it rather than opening it again.
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    FocusRules.dialogName: cell.modelData.title
                    // On its Close each time it opens: the pop-up's focus scope kept the reason's
                    // rows, once read, as where its focus was, and opened on them.
                    onAboutToShow: closeReason.focus = true
                    onClosed: root.detailsClosed(cell.modelData.key)
                    contentItem: ColumnLayout {
                        spacing: 12
                        Label {
                            text: cell.modelData.title
                            textFormat: Text.PlainText
                            font.family: HubFonts.defaultFamily
                            font.pixelSize: 13
                            font.weight: HubFonts.semibold
                        }
                        // The whole reason as rows, laid out when it is read and as they show: a
                        // megabyte of reason costs a screenful.
                        FullTextView {
                            objectName: "reasonRows"
                            rowName: "reasonText"
                            accessibleName: qsTr("Evaluator reason")
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            model: TextRows {
                                text: popup.visible ? root.reasonOf(cell.modelData.key) : ""
                            }
                            font: HubFonts.font("default", 13)
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            // The whole reason as it came, as every full view of a text offers it.
                            HubButton {
                                objectName: "copyReason"
                                text: qsTr("Copy all")
                                font.family: HubFonts.defaultFamily
                                onClicked: Clipboard.copy(root.reasonOf(cell.modelData.key))
                            }
                            HubButton {
                                id: closeReason
                                objectName: "closeReason"
                                // The pop-up opens on it, each time.
                                focus: true
                                text: qsTr("Close")
                                font.family: HubFonts.defaultFamily
                                onClicked: root.detailsClosed(cell.modelData.key)
                            }
                        }
                    }
                }
            }
        }
    }
}
