import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrilo.Ui

// The newest specialist updates, as `specialistUpdates(...)` gives them; the updates come as a list
// model that changes by rows. "Full update" asks the root view to toggle the agent.
// Stacked by columns, not layouts: an update's lines follow its width, and a layout that learns of
// the new height while it arranges (Qt 6.4) keeps the old one, the lines drawn past the card. A
// column places its items again whenever one changes height.
Rectangle {
    id: root

    property specialistUpdates updates
    property KeyedListModel rows
    signal agentToggled(string agent)
    signal fullTextRequested(string agent)

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: HubPalette.paper

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
        spacing: 7
        Label {
            width: column.width
            wrapMode: Text.Wrap
            text: root.updates.header
            font.family: HubFonts.monospacedFamily
            font.pixelSize: 9
            font.weight: HubFonts.medium
            font.letterSpacing: 0.5
            color: HubPalette.muted
        }
        Repeater {
            model: root.rows
            delegate: Column {
                id: update
                required property string agent
                required property string displayName
                required property bool showToggle
                required property string toggleText
                required property string accessibleName
                required property string accessibleValue
                required property string body
                required property string bodySource
                required property string bodyName
                required property int bodyLineLimit
                required property bool showFullText
                width: column.width
                spacing: 3
                RowLayout {
                    width: update.width
                    // The name takes what the button leaves, on one line; a long one keeps its ends.
                    Label {
                        Layout.fillWidth: true
                        text: update.displayName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.family: HubFonts.defaultFamily
                        font.pixelSize: 9
                        font.weight: HubFonts.semibold
                        color: HubPalette.green
                    }
                    PlainButton {
                        objectName: "updateToggle:" + update.agent
                        visible: update.showToggle
                        text: update.toggleText
                        font.family: HubFonts.defaultFamily
                        font.pixelSize: 9
                        palette.buttonText: HubPalette.green
                        Accessible.name: update.accessibleName
                        Accessible.description: update.accessibleValue
                        onClicked: root.agentToggled(update.agent)
                    }
                }
                // Selectable; folded, three whole lines and an ellipsis.
                SelectableLines {
                    objectName: "updateBody"
                    width: update.width
                    fullText: update.body
                    source: update.bodySource
                    reachable: true
                    title: update.bodyName
                    lineLimit: update.bodyLineLimit
                    font.family: HubFonts.defaultFamily
                    font.pixelSize: 10
                    color: HubPalette.ink
                }
                PlainButton {
                    objectName: "openFullText"
                    visible: update.showFullText
                    text: qsTr("Open full text")
                    font.family: HubFonts.defaultFamily
                    font.pixelSize: 9
                    palette.buttonText: HubPalette.green
                    Accessible.name: qsTr("Read the whole update")
                    onClicked: root.fullTextRequested(update.agent)
                }
            }
        }
    }
}
