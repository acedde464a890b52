import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrilo.Ui

// A long text read whole: its title, the text as rows to scroll through, select and copy from
// (`FullTextView`), "Copy all", which puts the whole text on the clipboard as it came, and "Close".
// It opens over the middle of the window and is never larger than the window leaves. Its text is
// laid out only while it is open.
Popup {
    id: popup

    property string title
    property string text

    readonly property Item room: Overlay.overlay
    anchors.centerIn: room
    margins: 12
    width: Math.min(640, room ? room.width - 2 * margins : 640)
    height: Math.min(520, room ? room.height - 2 * margins : 520)
    padding: 20
    // Its Close takes the focus, so that Tab stays in it and Escape closes it.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    FocusRules.dialogName: title

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: popup.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: HubFonts.font("default", 13, HubFonts.semibold)
        }
        FullTextView {
            objectName: "fullTextRows"
            rowName: "fullTextRow"
            accessibleName: popup.title
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: TextRows {
                text: popup.visible ? popup.text : ""
            }
            font: HubFonts.font("default", 12)
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            HubButton {
                objectName: "copyFullText"
                text: qsTr("Copy all")
                font.family: HubFonts.defaultFamily
                onClicked: Clipboard.copy(popup.text)
            }
            HubButton {
                objectName: "closeFullText"
                text: qsTr("Close")
                font.family: HubFonts.defaultFamily
                focus: true
                onClicked: popup.close()
            }
        }
    }
}
