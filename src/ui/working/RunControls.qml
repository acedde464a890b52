import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// Where a turn is started and steered: the task line with the run button, the human operator's
// Interrupt (also Ctrl+.), and the runtime row with its one-word status. Texts and enabled states
// are the presenter's; every button starts a model operation and returns.
ColumnLayout {
    id: controls
    required property var model
    required property HubViewState viewState
    readonly property var view: presenter.view

    spacing: 4

    RunControlsPresenter {
        id: presenter
        model: controls.model
    }
    RunControlActions {
        id: actions
        model: controls.model
    }
    // The window's, wherever the focus is: an open pop-up (a long text read whole) would otherwise
    // hold back every shortcut of the window behind it, as Ctrl+Q is not held back.
    Shortcut {
        sequence: "Ctrl+."
        context: Qt.ApplicationShortcut
        enabled: controls.view.interruptEnabled
        onActivated: controls.model.actions.interrupt()
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: taskRow.implicitHeight + 22
        radius: 10
        color: HubPalette.paper
        antialiasing: true

        RowLayout {
            id: taskRow
            anchors.fill: parent
            anchors.margins: 11
            spacing: 9

            IconImage {
                Layout.alignment: Qt.AlignVCenter
                name: HubIcons.name("text.bubble")
                color: HubPalette.muted
                sourceSize: Qt.size(13, 13)
            }
            AbstractButton {
                id: taskButton
                objectName: "taskButton"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                Accessible.name: qsTr("Edit workforce task")
                onClicked: controls.viewState.openComposer(false)
                contentItem: Text {
                    text: controls.view.taskText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: HubFonts.font("default", 11)
                    color: controls.view.taskColor
                }
            }
            // Its help says why it is disabled too, so the hover is the enabled wrapper's.
            Item {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: runButton.implicitWidth
                implicitHeight: runButton.implicitHeight
                HubToolTip {
                    text: controls.view.runHelp
                    shown: runHover.hovered
                }
                HoverHandler { id: runHover }
                HubButton {
                    id: runButton
                    objectName: "runButton"
                    anchors.fill: parent
                    // A turn that starts disables Run: the focus goes to the control that ends it, or,
                    // after a click, where a later space or Return cannot end the turn by surprise.
                    FocusRules.heirs: [stopButton, interruptButton, taskButton]
                    highlighted: true
                    enabled: controls.view.runEnabled
                    text: qsTr("Run")
                    icon.name: HubIcons.name("arrow.up")
                    font: HubFonts.font("default", 11, HubFonts.semibold)
                    Accessible.name: qsTr("Run workforce")
                    onClicked: controls.model.actions.execute()
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 2

        IconImage {
            Layout.alignment: Qt.AlignVCenter
            name: HubIcons.name("exclamationmark.circle.fill")
            color: HubPalette.green
            sourceSize: Qt.size(13, 13)
        }
        Text {
            text: qsTr("Human operator")
            textFormat: Text.PlainText
            font: HubFonts.font("default", 12, HubFonts.semibold)
            color: HubPalette.ink
        }
        Text {
            text: qsTr("LEVEL 6")
            textFormat: Text.PlainText
            font: HubFonts.font("monospaced", 9, HubFonts.medium)
            color: HubPalette.muted
        }
        Item {
            Layout.fillWidth: true
        }
        HubButton {
            id: interruptButton
            objectName: "interruptButton"
            FocusRules.heirs: [runButton, taskButton]
            FocusRules.decisive: true
            highlighted: true
            text: controls.view.interruptText
            enabled: controls.view.interruptEnabled
            font: HubFonts.font("default", 11, HubFonts.semibold)
            onClicked: controls.model.actions.interrupt()
        }
    }
    RowLayout {
        objectName: "runtimeRow"
        Layout.fillWidth: true
        spacing: 7
        HubToolTip {
            text: qsTr("Run controls use the authenticated platform API for the active session.")
            shown: runtimeHover.hovered && !stopHover.hovered
        }
        HoverHandler { id: runtimeHover }

        HubButton {
            objectName: "pauseButton"
            text: controls.view.pauseText
            enabled: controls.view.pauseEnabled
            font: HubFonts.font("default", 11, HubFonts.medium)
            onClicked: actions.togglePause()
        }
        ComboBox {
            id: toolPicker
            objectName: "toolPicker"
            visible: controls.view.pickerShown
            Layout.maximumWidth: 180
            Accessible.name: qsTr("Tool")
            // The model's list of running calls, which changes by the rows that change.
            model: controls.model ? controls.model.activeTools : null
            textRole: "title"
            displayText: controls.view.pickerText
            currentIndex: controls.view.pickerIndex
            font: HubFonts.font("default", 11, HubFonts.medium)
            onActivated: index => controls.model.selectedSkipID = controls.model.activeTools.idAt(index)
            // The calls' agents and tools come from the platform: plain text, never the style's
            // entry, which draws markup.
            delegate: ItemDelegate {
                id: pick
                required property int index
                required property string title
                width: ListView.view.width
                text: title
                highlighted: toolPicker.highlightedIndex === index
                font: toolPicker.font
                contentItem: Text {
                    text: pick.text
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: pick.font
                    color: pick.palette.text
                }
            }
        }
        HubButton {
            objectName: "skipButton"
            text: qsTr("Skip step")
            enabled: controls.view.skipEnabled
            font: HubFonts.font("default", 11, HubFonts.medium)
            onClicked: controls.model.actions.skipActiveStep()
        }
        // Its help says why it is disabled too, so the hover is the enabled wrapper's.
        Item {
            implicitWidth: stopButton.implicitWidth
            implicitHeight: stopButton.implicitHeight
            HubToolTip {
                text: controls.view.stopHelp
                shown: stopHover.hovered
            }
            HoverHandler { id: stopHover }
            HubButton {
                id: stopButton
                objectName: "stopButton"
                anchors.fill: parent
                FocusRules.heirs: [runButton, taskButton]
                FocusRules.decisive: true
                text: qsTr("Stop")
                enabled: controls.view.stopEnabled
                font: HubFonts.font("default", 11, HubFonts.medium)
                // Red while it can act; disabled, the root view's muted text.
                palette.active.buttonText: HubPalette.error
                palette.inactive.buttonText: HubPalette.error
                onClicked: actions.stop()
            }
        }
        HubButton {
            objectName: "interjectButton"
            text: qsTr("Interject")
            enabled: controls.view.interjectEnabled
            font: HubFonts.font("default", 11, HubFonts.medium)
            onClicked: controls.viewState.openComposer(true)
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: "statusWord"
            text: controls.view.statusWord
            Accessible.role: Accessible.StaticText
            Accessible.name: controls.view.statusAccessibleName
            textFormat: Text.PlainText
            font: HubFonts.font("default", 8)
            color: HubPalette.muted
        }
    }
}
