import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// The head of the positions table, as `positionsBlock(...)` gives it: the column headers, the
// caption, the hairline and, without positions, the waiting label. Each position is a row of the
// gates content of its own (`PositionsRow`), laid out by the same columns.
ColumnLayout {
    id: root

    property positionsBlock block

    spacing: 9

    readonly property font columnFont: HubFonts.font("monospaced", 8, HubFonts.medium)
    readonly property PositionColumns columns: PositionColumns { width: root.width }

    // A column header in its value column.
    component ValueHeader: Label {
        required property int column
        x: root.columns.valueX(column)
        width: root.columns.valueWidth(column)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font: root.columnFont
        color: HubPalette.muted
    }

    Item {
        objectName: "columnHeaders"
        Layout.fillWidth: true
        implicitHeight: positionHeader.implicitHeight
        Label {
            id: positionHeader
            width: Math.max(0, root.columns.firstColumn)
            text: qsTr("POSITION")
            elide: Text.ElideRight
            font: root.columnFont
            color: HubPalette.muted
        }
        ValueHeader { column: 0; text: qsTr("CONFIDENCE") }
        ValueHeader { column: 1; text: qsTr("DEPENDS ON") }
        ValueHeader { column: 2; text: qsTr("CONFLICTS WITH") }
    }
    Label {
        visible: root.block.showCaption
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: qsTr("Attributed specialist claims · verification is shown in release checks")
        font: HubFonts.font("default", 8)
        color: HubPalette.muted
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 0.5; color: HubPalette.line }
    RowLayout {
        visible: root.block.showWaiting
        Layout.fillWidth: true
        Layout.topMargin: 9
        Layout.bottomMargin: 9
        spacing: 5
        IconImage {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: HubIcons.name("text.bubble")
            color: HubPalette.muted
            sourceSize: Qt.size(10, 10)
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Waiting for specialist positions · Domain owners keep their own conclusions")
            font: HubFonts.font("default", 10)
            color: HubPalette.muted
        }
    }
}
