import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// A long text as rows (`TextRows`) that the list builds as they come on screen, so a megabyte opens
// and scrolls at the cost of what shows. Each row is a read-only text the user can select and copy
// from, and what is copied is the text as it came (the row's source, where its invisible controls
// are shown as marks); Tab reaches each row and its caret reads it. In
// the window it scrolls with its indicator always shown, in a strip of its own; off screen it shows
// its top and does not scroll.
ListView {
    id: view

    property bool offscreenExport: false
    property font font: HubFonts.font("default", 10)
    property color color: HubPalette.ink
    // The rows' object name, and what a screen reader calls each of them.
    property string rowName
    property string accessibleName

    clip: true
    interactive: !offscreenExport
    boundsBehavior: Flickable.StopAtBounds
    // Its current row has no highlight to show: an empty one followed it, and every move of
    // the row animated it, a frame at a time.
    highlightFollowsCurrentItem: false
    reuseItems: true
    // Rows are made as they come on screen, none ahead in a cache: a row made ahead is made a piece at
    // a time between frames, and one that goes meanwhile (the text set anew, its start let go) left
    // the list waiting for it by its index, which it gave up for a warning when its rows were next
    // reset or it was destroyed. A row of text costs little to make.
    cacheBuffer: 0
    ScrollBar.vertical: ScrollBar {
        id: bar
        policy: view.offscreenExport ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
    }
    footer: Item {
        width: 1
        height: view.offscreenExport ? 0 : 8
    }
    delegate: ReadOnlyText {
        // The row's roles ("text"), which a TextEdit's own `text` would hide.
        required property var model
        objectName: view.rowName
        width: view.width - (view.offscreenExport ? 0 : bar.width)
        text: model.text
        CopySource.text: model.source
        wrapMode: DisplayText.wrapMode(text)
        activeFocusOnTab: true
        Accessible.name: view.accessibleName
        font: view.font
        color: view.color
    }
}
