import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Tavrilo.Ui

// The workforce card's content: the roster of specialists in a viewport, their lanes under it, the
// caption of usage awaiting attribution, then the run controls. The roster's texts, colours and
// shown parts are the presenter's; the inspected specialist is the view state's.
ColumnLayout {
    id: section
    required property var model
    required property HubViewState viewState
    readonly property var view: presenter.view

    spacing: 4

    WorkforcePresenter {
        id: presenter
        model: section.model
        inspectedAgent: section.viewState.inspectedAgent
    }

    // A specialist's circle: its initial, filled and ringed by its state.
    component RoleCircle: Rectangle {
        required property var role
        width: 27
        height: 27
        radius: 13.5
        color: role.circleFill
        border.color: role.circleStroke
        border.width: role.circleStrokeWidth
        antialiasing: true
        Text {
            anchors.centerIn: parent
            text: parent.role.initial
            textFormat: Text.PlainText
            font: HubFonts.font("default", 11, HubFonts.medium)
            color: HubPalette.green
        }
    }

    // The roster gives way before the lanes do: where the viewport is lower than a whole column, or
    // as low as it gets (the least kept for the short roster's row), each column keeps its circle,
    // name and state on one line (its usage returns with the room), so that a column scrolled to, or
    // given the focus by Tab, is seen whole, and the smallest window opens on a whole roster.
    // Judged by the room the section leaves the roster, not by the viewport's height, which follows
    // the roster's own (below) and would keep a short roster short.
    readonly property bool compactRoster: columns.count > 0 && columns.itemAt(0) !== null
                                          && (rosterRoom < columns.itemAt(0).fullHeight
                                              || rosterRoom < rosterMinimum + 0.5)

    // The roster column of the inspected specialist, in a list; none when nobody is inspected.
    function inspectedColumn() {
        for (let i = 0; i < columns.count; ++i) {
            const column = columns.itemAt(i)
            if (column && column.role.roleID === section.viewState.inspectedAgent)
                return [column]
        }
        return []
    }

    // The least the viewport shows: the header, the round's width and a whole row of the roster in
    // its short form, with the rows' spacing below it and nothing of the next row. Lower, the roster
    // was a sliver of circles in the smallest window; the screen scrolls rather than squeeze it so.
    readonly property real rosterMinimum: columns.count > 0 && columns.itemAt(0) !== null
                                          ? roster.y + columns.itemAt(0).compactHeight + rosterBody.spacing : 0
    // What lies below the viewport at its least: the lanes at their least, the captions and the run
    // controls, which keep their own heights.
    readonly property real belowRoster: lanes.Layout.minimumHeight
                                        + (lanesCaption.visible ? lanesCaption.implicitHeight + spacing : 0)
                                        + (pendingCaption.visible ? pendingCaption.implicitHeight + spacing : 0)
                                        + runControls.implicitHeight + 2 * spacing
    // The most the viewport can be given: the section less what lies below it.
    readonly property real rosterRoom: height - belowRoster
    // The least height the section lays its items out in: the viewport's least and what lies below
    // it.
    readonly property real minimumHeight: rosterMinimum + belowRoster

    WorkspaceViewport {
        id: rosterViewport
        objectName: "workforceViewport"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: section.rosterMinimum
        // No taller than its content: in a high card the lanes take the room that is left, rather
        // than leave a blank band between the roster and them.
        Layout.preferredHeight: wholeHeight
        Layout.maximumHeight: Math.max(wholeHeight, section.rosterMinimum)
        offscreenExport: section.viewState.offscreenExport

        ColumnLayout {
            id: rosterBody
            spacing: 4

            SectionHeader {
                model: section.model
                title: "Workforce"
                caption: section.view.caption
                icon: "person.3.sequence"
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: section.view.roundWidthLabel
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 11)
                    color: HubPalette.muted
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "roundWidthValue"
                    text: section.view.roundWidthValue
                    textFormat: Text.PlainText
                    font: HubFonts.font("monospaced", 10, HubFonts.medium)
                    color: HubPalette.green
                }
            }
            RowLayout {
                id: roster
                objectName: "roster"
                Layout.fillWidth: true
                spacing: 0

                Repeater {
                    id: columns
                    model: section.view.columns
                    // A column pressed by pointer, key or screen reader inspects its specialist; Tab
                    // reaches every column.
                    delegate: Item {
                        id: column
                        required property var modelData
                        readonly property var role: modelData

                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        // What the column takes whole; laid out in either form, so that the choice
                        // between them never feeds back into itself.
                        readonly property real fullHeight: stack.implicitHeight
                        readonly property real compactHeight: compactStack.implicitHeight
                        implicitHeight: section.compactRoster ? compactStack.implicitHeight : stack.implicitHeight
                        objectName: "roleColumn:" + column.role.roleID
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: column.role.name
                        Accessible.onPressAction: section.viewState.inspectedAgent = column.role.roleID
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                section.viewState.inspectedAgent = column.role.roleID
                                event.accepted = true
                            }
                        }

                        HoverHandler {
                            onHoveredChanged: if (hovered) section.viewState.inspectedAgent = column.role.roleID
                        }
                        TapHandler {
                            onTapped: section.viewState.inspectedAgent = column.role.roleID
                        }

                        // In a low card: the circle with the name and the state beside it.
                        Row {
                            id: compactStack
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: section.compactRoster
                            spacing: 5
                            RoleCircle {
                                role: column.role
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text {
                                    width: Math.min(implicitWidth, column.width - 32)
                                    text: column.role.name
                                    textFormat: Text.PlainText
                                    font: HubFonts.font("default", 9)
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: HubPalette.ink
                                }
                                Text {
                                    text: column.role.stateText
                                    textFormat: Text.PlainText
                                    font: HubFonts.font("default", 8)
                                    color: column.role.stateColor
                                }
                            }
                        }
                        Column {
                            id: stack
                            width: parent.width
                            opacity: section.compactRoster ? 0 : 1
                            enabled: !section.compactRoster
                            spacing: 5

                            RoleCircle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                role: column.role
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: column.role.name
                                textFormat: Text.PlainText
                                font: HubFonts.font("default", 9)
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 7
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: HubPalette.ink
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: column.role.stateText
                                textFormat: Text.PlainText
                                font: HubFonts.font("default", 8)
                                color: column.role.stateColor
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: column.role.usageText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font: HubFonts.font("default", 9, HubFonts.medium)
                                color: HubPalette.muted
                                HubToolTip {
                                    text: column.role.help
                                    shown: usageHover.hovered
                                }
                                HoverHandler { id: usageHover }
                            }
                            Text {
                                width: parent.width
                                visible: column.role.costShown
                                horizontalAlignment: Text.AlignHCenter
                                text: column.role.costText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font: HubFonts.font("default", 9)
                                color: HubPalette.muted
                                HubToolTip {
                                    text: column.role.help
                                    shown: costHover.hovered
                                }
                                HoverHandler { id: costHover }
                            }
                        }
                    }
                }
            }
            Rectangle {
                objectName: "inspectionPanel"
                Layout.fillWidth: true
                visible: section.view.inspectionShown
                implicitHeight: inspection.implicitHeight + 16
                radius: 8
                color: HubPalette.paper
                antialiasing: true

                ColumnLayout {
                    id: inspection
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 5

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: section.view.inspectionTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: HubFonts.font("default", 10, HubFonts.medium)
                            color: HubPalette.ink
                        }
                        HubButton {
                            objectName: "inspectionClose"
                            // Closed, the panel gives the focus back to the column it shows.
                            FocusRules.heirs: section.inspectedColumn()
                            text: qsTr("Close")
                            font: HubFonts.font("default", 9)
                            onClicked: section.viewState.inspectedAgent = undefined
                        }
                    }
                    // Selectable, at most eight lines.
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(response.contentHeight, responseMetrics.lineSpacing * 8)
                        clip: true
                        FontMetrics {
                            id: responseMetrics
                            font: response.font
                        }
                        TextEdit {
                            id: response
                            width: parent.width
                            text: section.view.inspectionResponse
                            CopySource.text: section.view.inspectionResponseSource
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font: HubFonts.font("default", 10)
                            color: HubPalette.ink
                        }
                    }
                    Text {
                        text: section.view.inspectionCost
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 9)
                        color: HubPalette.muted
                    }
                }
            }
            DispatchDrawing {
                objectName: "dispatchDrawing"
                Layout.fillWidth: true
                Layout.preferredHeight: 25
                visible: section.view.dispatchShown
                lanes: section.view.dispatchLanes
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Dispatch to active specialists; dashed paths indicate reconciliation next")
            }
            RowLayout {
                Layout.fillWidth: true
                visible: section.view.dispatchShown
                Text {
                    text: qsTr("Dispatch → working specialists")
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 8)
                    color: HubPalette.muted
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: qsTr("Reconcile next")
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 8)
                    color: HubPalette.muted
                }
            }
        }
    }
    // The lanes and their caption keep their place below the scrolling roster: in a low window the
    // roster scrolls and the lanes stay whole, 48 points high; in a high one they grow into what the
    // whole roster leaves.
    // Live lanes in the window; in an exported frame the image the export rendered for them.
    Loader {
        id: lanes
        objectName: "lanes"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: 48
        Layout.minimumHeight: 48
        Accessible.role: Accessible.Graphic
        Accessible.name: section.view.lanesAccessibleName
        sourceComponent: section.view.showsRenderedActivity ? renderedLanes : liveLanes
    }
    RowLayout {
        id: lanesCaption
        Layout.fillWidth: true
        visible: section.view.lanesCaptionShown
        spacing: 4
        Text {
            text: section.view.lanesCaption
            textFormat: Text.PlainText
            font: HubFonts.font("monospaced", 8)
            color: HubPalette.muted
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            text: section.view.serviceOutput
            textFormat: Text.PlainText
            font: HubFonts.font("monospaced", 8)
            color: HubPalette.muted
        }
    }
    Text {
        id: pendingCaption
        objectName: "pendingAttribution"
        Layout.fillWidth: true
        visible: section.view.pendingShown
        text: section.view.pendingText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font: HubFonts.font("default", 8)
        color: HubPalette.muted
        HubToolTip {
            text: section.view.pendingText
            shown: pendingHover.hovered && pendingCaption.truncated
        }
        HoverHandler { id: pendingHover }
    }
    RunControls {
        id: runControls
        Layout.fillWidth: true
        model: section.model
        viewState: section.viewState
    }

    Component {
        id: liveLanes
        ActivityLanes {
            activeMask: section.view.laneMask
            velocity: section.view.laneVelocity
            reducedMotion: section.viewState.reduceMotion || section.viewState.offscreenExport
        }
    }
    Component {
        id: renderedLanes
        RenderedActivity {
            model: section.model
            radius: 9
        }
    }
}
