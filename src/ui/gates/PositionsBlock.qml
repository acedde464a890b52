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

    readonly property PositionColumns columns: PositionColumns { width: root.width }

    // A column header in its value column, below the position's header where the values have a
    // line of their own; it wraps between its words.
    component ValueHeader: Label {
        required property int column
        x: root.columns.valueX(column)
        y: root.columns.stacked ? positionHeader.height + 4 : 0
        width: root.columns.valueWidth(column)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.columns.headers[column]
        font: root.columns.headerFont
        color: HubPalette.muted
    }

    Item {
        objectName: "columnHeaders"
        Layout.fillWidth: true
        readonly property real valuesHeight: Math.max(confidenceHeader.height, dependsHeader.height,
                                                      conflictsHeader.height)
        implicitHeight: root.columns.stacked ? positionHeader.height + 4 + valuesHeight
                                             : Math.max(positionHeader.height, valuesHeight)
        Label {
            id: positionHeader
            width: Math.max(0, root.columns.firstColumn)
            text: qsTr("POSITION")
            wrapMode: Text.Wrap
            font: root.columns.headerFont
            color: HubPalette.muted
        }
        ValueHeader { id: confidenceHeader; column: 0 }
        ValueHeader { id: dependsHeader; column: 1 }
        ValueHeader { id: conflictsHeader; column: 2 }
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
