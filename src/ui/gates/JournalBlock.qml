import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// The "LOCAL JOURNAL" header and the newest rows, as `NativeJournalPresentation::block` gives them;
// the rows come as a list model that changes by rows. Stacked by columns and placed by hand, not by
// layouts: the count and a row's detail wrap with the width, and a layout that learns of a new height
// while it arranges keeps the old one.
Column {
    id: root

    property journalBlock journal
    property KeyedListModel rows

    spacing: 16

    // The count takes the rest of the row, right-aligned, and wraps on a narrow card rather than
    // widening the section past it.
    Item {
        width: root.width
        implicitHeight: Math.max(title.implicitHeight, countText.implicitHeight)
        Label {
            id: title
            // Level with the count's first line: where the count wraps, the label stays beside the
            // start of what it names, and an edge that ends between lines keeps or drops both.
            text: qsTr("LOCAL JOURNAL")
            font.family: HubFonts.monospacedFamily
            font.pixelSize: 8
            font.letterSpacing: 1
            color: HubPalette.muted
        }
        Label {
            id: countText
            x: title.width + 5
            width: parent.width - x
            // Centred on whole points, as a row layout places them.
            y: Math.round((parent.height - height) / 2)
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            text: root.journal.countText
            textFormat: Text.PlainText
            font.family: HubFonts.monospacedFamily
            font.pixelSize: 8
            color: HubPalette.muted
        }
    }

    // A new event puts its row on top and takes the oldest away: the row that leaves is used again
    // for the one that comes (reuseItems), so an event lays out one row's texts and moves the others,
    // where a new row made afresh for every streamed event cost the window's thread most of the event.
    ListView {
        width: root.width
        height: contentHeight
        visible: count > 0
        interactive: false
        reuseItems: true
        // Its current row has no highlight to show: an empty one followed it, and every move of
        // the row animated it, a frame at a time.
        highlightFollowsCurrentItem: false
        spacing: root.spacing
        model: root.rows
        delegate: Column {
            id: row
            required property string headline
            required property string detail
            // Cut at the gates content's edge, the row goes whole: a headline without its detail,
            // or a sliver of the next row, read as a fault.
            readonly property bool keptWhole: true
            width: ListView.view.width
            spacing: 5
            Label {
                text: row.headline
                textFormat: Text.PlainText
                font.family: HubFonts.defaultFamily
                font.pixelSize: 10
                font.weight: HubFonts.semibold
                color: HubPalette.ink
            }
            Label {
                width: row.width
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: HubFonts.defaultFamily
                font.pixelSize: 9
                color: HubPalette.muted
            }
        }
    }
}
