import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// A menu button of the landing selector: its label, then one item per title. Choosing an item
// reports that item's key (a workspace's tenant id, a recent project's directory), never its
// position, so a list that changed under an open menu cannot pick its neighbour. Titles come from
// outside and are plain text.
HubButton {
    id: button
    property var titles: []
    property var keys: []
    property string help
    signal chosen(string key)

    font: HubFonts.font("default", 11)
    HubToolTip {
        text: button.help
        shown: button.hovered && !(menu.object && menu.object.visible)
    }
    onClicked: {
        menu.wanted = true
        const shown = menu.object
        shown.visible ? shown.close() : shown.popup(button, 0, button.height)
    }

    // A label narrower than its text (a layout gave the button less) loses its middle.
    contentItem: Item {
        implicitWidth: label.implicitWidth + 5 + chevron.width
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - 5 - chevron.width)
            text: button.text
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: button.font
            color: button.palette.buttonText
        }
        IconImage {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            x: label.width + 5
            name: HubIcons.name("chevron.down")
            color: HubPalette.muted
            sourceSize: Qt.size(9, 9)
        }
    }

    // Made when first opened.
    LazyPopup {
        id: menu
        source: Qt.resolvedUrl("LandingMenuPopup.qml")
        properties: ({button: button})
    }
}
