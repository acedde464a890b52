import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// The thinking disclosure: its header, and below it the turn's reasoning while it is open: every
// block the turn keeps, as rows that grow as the reasoning streams in and that the list builds as
// they show, and "Copy all", which puts the whole of it on the clipboard as it came, as every full
// view of a text offers; `thinkingDisclosure(...)` decides what shows. Pressing the header asks the
// root view to store the user's own choice.
ColumnLayout {
    id: root

    required property GatesPresenter presenter
    required property bool offscreenExport
    readonly property thinkingDisclosure thinking: presenter.thinking
    signal overrideChosen(bool open)

    spacing: 16

    AbstractButton {
        objectName: "thinkingHeader"
        Layout.fillWidth: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Thinking")
        onClicked: root.overrideChosen(root.thinking.overrideOnPress)
        contentItem: RowLayout {
            spacing: 6
            IconImage {
                name: HubIcons.name(root.thinking.chevronSymbol)
                color: HubPalette.ink
                sourceSize: Qt.size(10, 10)
            }
            Text {
                text: qsTr("Thinking")
                font: HubFonts.font("default", 10)
                color: HubPalette.ink
            }
            // The caption takes the rest of the row, right-aligned, and wraps on a narrow card.
            Text {
                objectName: "thinkingCaption"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                text: root.thinking.caption
                textFormat: Text.PlainText
                font: HubFonts.font("default", 10)
                color: HubPalette.muted
            }
        }
    }

    Text {
        visible: root.thinking.showEmptyText
        text: qsTr("No reasoning content received.")
        font: HubFonts.font("default", 10)
        color: HubPalette.muted
    }

    // Exactly 190 points off screen, where the top of the text is drawn and the rest cut off; at
    // most 190 in the window, where it scrolls.
    FullTextView {
        objectName: "thinkingBody"
        visible: root.thinking.showReasoning
        offscreenExport: root.offscreenExport
        model: root.presenter.reasoningRows
        rowName: "reasoningText"
        accessibleName: qsTr("Thinking")
        Layout.fillWidth: true
        Layout.preferredHeight: root.thinking.viewportHeightFixed ? 190 : Math.min(190, contentHeight)
        font: HubFonts.font("default", 10)
        color: HubPalette.muted
    }

    PlainButton {
        objectName: "copyThinking"
        visible: root.thinking.showReasoning
        Layout.alignment: Qt.AlignRight
        text: qsTr("Copy all")
        font.family: HubFonts.defaultFamily
        font.pixelSize: 9
        palette.buttonText: HubPalette.green
        Accessible.name: qsTr("Copy all of the thinking")
        onClicked: Clipboard.copy(root.presenter.fullText("thinking"))
    }
}
