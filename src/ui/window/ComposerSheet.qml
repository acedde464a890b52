import QtQuick
import Tavrilo.Ui
import QtQuick.Controls
import QtQuick.Layouts

// The composer: the workforce task, or an interjection for the running turn. Task edits reach the
// model as they are typed; the interjection text is the view state's and outlives the sheet.
Popup {
    id: sheet
    required property var model
    required property HubViewState viewState

    // A pop-up takes its font and colours from the window, not from the view that declares it: the
    // sheet reads in the window's type and, given the root view's palette, its ink and green.
    font: HubFonts.body
    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 24
    FocusRules.dialogName: viewState.composerTitle(viewState.composingInterjection)
    // A dismissal by the platform (Escape, a click outside) only closes the sheet.
    onClosed: viewState.showingComposer = false
    // The sheet opens to be typed into; Tab leaves the text for the buttons, Escape closes the sheet
    // and gives the focus back to the control that opened it.
    onOpened: composerText.forceActiveFocus()

    Connections {
        target: sheet.viewState
        function onShowingComposerChanged() {
            if (sheet.viewState.showingComposer)
                sheet.open()
            else
                sheet.close()
        }
    }
    // Made when first asked for: it opens as it is made.
    Component.onCompleted: {
        if (viewState.showingComposer)
            open()
    }

    background: Rectangle {
        color: HubPalette.card
        border.color: HubPalette.line
        radius: 12
    }

    ColumnLayout {
        spacing: 16

        Label {
            text: sheet.viewState.composerTitle(sheet.viewState.composingInterjection)
            font: HubFonts.font("default", 17, HubFonts.semibold)
        }
        // A field the user sees before typing: its frame (the accent's while it has the focus), its
        // placeholder and its caret.
        ScrollView {
            objectName: "composerField"
            Layout.minimumWidth: 480
            Layout.minimumHeight: 180
            padding: 1
            background: Rectangle {
                radius: 8
                color: HubPalette.paper
                border.width: 1
                border.color: composerText.activeFocus ? HubPalette.green : HubPalette.line
            }
            TextArea {
                id: composerText
                objectName: "composerText"
                Accessible.name: sheet.viewState.composerFieldName(sheet.viewState.composingInterjection)
                placeholderText: sheet.viewState.composerPlaceholder(sheet.viewState.composingInterjection)
                placeholderTextColor: HubPalette.muted
                padding: 10
                background: null
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: sheet.viewState.composingInterjection ? sheet.viewState.interjectionText : sheet.model.prompt
                onTextChanged: {
                    if (sheet.viewState.composingInterjection)
                        sheet.viewState.interjectionText = text
                    else if (sheet.model.prompt !== text)
                        sheet.model.prompt = text
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            HubButton {
                objectName: "composerCancel"
                text: qsTr("Cancel")
                onClicked: sheet.viewState.cancelComposer()
            }
            Item {
                Layout.fillWidth: true
            }
            HubButton {
                objectName: "composerPrimary"
                highlighted: true
                text: sheet.viewState.composerPrimaryLabel(sheet.viewState.composingInterjection)
                enabled: sheet.viewState.composerPrimaryEnabled(sheet.viewState.composingInterjection,
                                                                 sheet.model.controlsConnected,
                                                                 sheet.viewState.interjectionText)
                onClicked: sheet.viewState.composerPrimary()
            }
        }
    }
}
