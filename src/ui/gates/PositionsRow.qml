import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// One row of the positions table, as `positionrules::row(...)` gives it: the name on the first
// line, the values beside it (or on the next line in a narrow card), the position text under the
// name (beside the values when there is room, else across the whole row, below the values). The
// button lies over the name and the text, and over the whole row once wrapped; pressing it asks
// the root view to toggle the owner.
Item {
    id: row

    property positionRow position
    signal ownerToggled(string owner)
    signal fullTextRequested(string id)

    objectName: "positionRow:" + position.owner
    readonly property font rowFont: HubFonts.font("default", 9)
    readonly property PositionColumns columns: PositionColumns { width: row.width }

    readonly property real valuesHeight: Math.max(confidenceText.implicitHeight, dependsText.implicitHeight,
                                                  conflictsText.implicitHeight)
    // The values beside the name, or on a line of their own below it.
    readonly property real valuesTop: columns.stacked ? name.height + 4 : 0
    readonly property real textTop: columns.stacked ? valuesTop + valuesHeight + 4
                                  : (columns.wrapped ? Math.max(name.height, valuesHeight) : name.height) + 4
    // Below the text, "Open full text" while the opened text is cut.
    readonly property real textBottom: textTop + positionText.implicitHeight +
                                       (fullTextButton.visible ? fullTextButton.implicitHeight + 4 : 0)
    implicitHeight: columns.wrapped ? textBottom : Math.max(textBottom, valuesHeight)

    // A value in its column. Values are often identifiers ("tavrilo_architect"): their lines end
    // after a space or a separator, never inside a word; a word wider than the column is shortened,
    // and then the whole value is the cell's help.
    component ValueCell: Column {
        id: cell
        required property int column
        property string text
        x: row.columns.valueX(column)
        y: row.valuesTop
        width: row.columns.valueWidth(column)
        Repeater {
            model: TextCut.atSeparators(cell.text, row.rowFont, cell.width)
            delegate: Text {
                required property string modelData
                width: cell.width
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: row.rowFont
                color: HubPalette.ink
            }
        }
        HoverHandler { id: cellHover }
        HubToolTip {
            text: cell.text
            shown: cellHover.hovered && !TextCut.fitsAtSeparators(cell.text, row.rowFont, cell.width)
        }
    }

    RowLayout {
        id: name
        width: Math.max(0, row.columns.firstColumn)
        spacing: 4
        Label {
            objectName: "positionOwner"
            Layout.fillWidth: true
            text: row.position.displayName
            textFormat: Text.PlainText
            // Owners often share a long start ("Data_pipeline_reviewer_..."): their ends tell them
            // apart.
            elide: Text.ElideMiddle
            font: HubFonts.font("default", 9, HubFonts.semibold)
            color: HubPalette.green
        }
        IconImage {
            name: HubIcons.name(row.position.chevronSymbol)
            color: HubPalette.green
            sourceSize: Qt.size(9, 9)
        }
    }
    Label {
        id: positionText
        objectName: "positionText"
        y: row.textTop
        width: row.columns.wrapped ? row.width : Math.max(0, row.columns.firstColumn)
        text: row.position.position
        textFormat: Text.PlainText
        wrapMode: DisplayText.wrapMode(text)
        maximumLineCount: row.position.positionLineLimit
        elide: Text.ElideRight
        font: row.rowFont
        color: HubPalette.ink
    }
    ValueCell { id: confidenceText; column: 0; text: row.position.confidence }
    ValueCell { id: dependsText; column: 1; text: row.position.dependsOn }
    ValueCell { id: conflictsText; column: 2; text: row.position.conflictsWith }
    AbstractButton {
        objectName: "positionButton"
        width: row.columns.wrapped ? row.width : Math.max(0, row.columns.firstColumn)
        height: row.height
        Accessible.name: row.position.accessibleName
        onClicked: row.ownerToggled(row.position.owner)
    }
    // Over the row's own button, which would take its press.
    PlainButton {
        id: fullTextButton
        objectName: "openFullText"
        visible: row.position.showFullText
        y: row.textTop + positionText.implicitHeight + 4
        text: qsTr("Open full text")
        font: HubFonts.font("default", 9)
        palette.buttonText: HubPalette.green
        Accessible.name: qsTr("Read the whole position")
        onClicked: row.fullTextRequested(row.position.id)
    }
}
