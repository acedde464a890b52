import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The head of the positions table, as `positionsBlock(...)` gives it: the column headers, the
// caption, the hairline and, without positions, the waiting label. Each position is a row of the
// gates content of its own (`PositionsRow`), laid out by the same columns. Stacked by a column, not
// a layout: the caption and the waiting label wrap with the width, and a layout that learns of a new
// height while it arranges keeps the old one.
Column {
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
        width: root.width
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
        width: root.width
        wrapMode: Text.Wrap
        text: qsTr("Attributed specialist claims · verification is shown in release checks")
        font: HubFonts.font("default", 8)
        color: HubPalette.muted
    }
    // A half-point hairline in a whole point of its own, as the table's rows have always been placed.
    Item {
        width: root.width
        implicitHeight: 1
        Rectangle { width: parent.width; height: 0.5; color: HubPalette.line }
    }
    // 9 points above and below the label, beside its icon.
    Item {
        visible: root.block.showWaiting
        width: root.width
        implicitHeight: waiting.implicitHeight + 18
        IconImage {
            id: waitingIcon
            y: 9 + 2
            name: HubIcons.name("text.bubble")
            color: HubPalette.muted
            sourceSize: Qt.size(10, 10)
        }
        Label {
            id: waiting
            x: waitingIcon.width + 5
            y: 9
            width: parent.width - x
            wrapMode: Text.Wrap
            text: qsTr("Waiting for specialist positions · Domain owners keep their own conclusions")
            font: HubFonts.font("default", 10)
            color: HubPalette.muted
        }
    }
}
