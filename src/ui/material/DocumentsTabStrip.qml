import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The working material's tabs and the "Open document" button, over a hairline. The selected tab is
// the model's `selectedDocumentTab`; a value outside the list highlights none. The tabs are read as
// page tabs; the arrow keys move from the focused tab to its neighbour (which may not be the
// selected one: Tab reaches every tab), and Ctrl+PageDown and Ctrl+PageUp from the selected tab,
// anywhere in the window.
Item {
    id: strip
    required property var model

    implicitHeight: row.implicitHeight

    // The tab `step` places on, selected.
    function select(step) {
        model.selectedDocumentTab = WorkingMaterial.neighbourTab(model.selectedDocumentTab, step)
    }
    // From the tab `from`, which has the focus: its neighbour is selected and takes the focus.
    function move(from, step) {
        model.selectedDocumentTab = WorkingMaterial.neighbourTab(from, step)
        tabs.itemAt(WorkingMaterial.tabs.indexOf(model.selectedDocumentTab)).forceActiveFocus(Qt.TabFocusReason)
    }
    Shortcut {
        sequence: "Ctrl+PgDown"
        onActivated: strip.select(1)
    }
    Shortcut {
        sequence: "Ctrl+PgUp"
        onActivated: strip.select(-1)
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: HubPalette.line
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 17

        Repeater {
            id: tabs
            model: WorkingMaterial.tabs
            // A tab button, which is read as a page tab: a plain button's role would replace one set here.
            delegate: TabButton {
                id: tab
                required property string modelData
                readonly property bool selected: modelData === strip.model.selectedDocumentTab
                objectName: "tab:" + modelData
                checkable: false
                padding: 0
                background: null
                Accessible.name: modelData
                Accessible.selected: selected
                Keys.onLeftPressed: strip.move(modelData, -1)
                Keys.onRightPressed: strip.move(modelData, 1)
                contentItem: Text {
                    text: tab.modelData
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 10, tab.selected ? HubFonts.semibold : HubFonts.regular)
                    color: tab.selected ? HubPalette.green : HubPalette.muted
                    bottomPadding: 8
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 2
                    color: HubPalette.green
                    visible: tab.selected
                }
                onClicked: strip.model.selectedDocumentTab = modelData
            }
        }
        Item {
            Layout.fillWidth: true
        }
        AbstractButton {
            objectName: "openDocument"
            Accessible.name: "Open document"
            Layout.alignment: Qt.AlignVCenter
            contentItem: IconImage {
                name: HubIcons.name("plus")
                color: HubPalette.ink
                sourceSize: Qt.size(12, 12)
            }
            onClicked: strip.model.actions.openDocument()
        }
    }
}
