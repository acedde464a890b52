import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// One PDF file, its pages one under another at the view's width, each a sheet with its edge on the
// paper behind them, so that a page's white margin never reads as an empty panel; the scroll bar is
// always shown in a strip of its own, and the line above the pages says which page is in view. The
// document is loaded again only when the address changes, so an unchanged address keeps its scroll
// position; a file that cannot be opened shows nothing.
Item {
    id: root

    required property url url
    readonly property alias pdf: file

    PdfFile {
        id: file
        source: root.url
        pageInView: pages.pageInView
    }

    Text {
        id: place
        objectName: "pdfPlace"
        width: parent.width
        text: file.placeText
        textFormat: Text.PlainText
        font: HubFonts.font("monospaced", 9)
        color: HubPalette.muted
    }

    Rectangle {
        id: desk
        anchors.fill: parent
        anchors.topMargin: place.height + 6
        radius: 8
        color: HubPalette.paper

        ListView {
            id: pages
            objectName: "pdfPages"
            // The page under the middle of the view (each row holds its page and the gap below it,
            // so some row is always there), and the last one at the end; read again as the rows
            // take their heights.
            readonly property int pageInView: count === 0 || contentHeight <= 0 ? 0
                                            : atYEnd ? count - 1
                                            : indexAt(width / 2, contentY + height / 2)

            anchors.fill: parent
            anchors.margins: 10
            anchors.rightMargin: 10 + bar.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Its current row has no highlight to show: an empty one followed it, and every move of
            // the row animated it, a frame at a time.
            highlightFollowsCurrentItem: false
            // Rows made before the view has its width would grow as it comes, and the list would
            // keep the row it then shows in place: the document would open at a later page.
            model: width > 0 ? file.pageCount : 0
            ScrollBar.vertical: ScrollBar {
                id: bar
                // In the strip right of the pages.
                parent: desk
                x: desk.width - width - 2
                y: 10
                height: desk.height - 20
                policy: ScrollBar.AlwaysOn
            }
            delegate: Item {
                id: row
                required property int index
                readonly property size points: root.pdf.pagePointSize(index)
                width: pages.width
                height: sheet.height + 10

                Rectangle {
                    id: sheet
                    objectName: "pdfSheet"
                    width: row.width
                    height: row.points.width > 0 ? 2 + (width - 2) * row.points.height / row.points.width : 0
                    color: HubPalette.card
                    border.width: 1
                    border.color: HubPalette.line
                    PdfPage {
                        x: 1
                        y: 1
                        width: sheet.width - 2
                        height: sheet.height - 2
                        file: root.pdf
                        page: row.index
                    }
                }
            }
        }
    }
}
