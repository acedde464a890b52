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
    reuseItems: true
    ScrollBar.vertical: ScrollBar {
        id: bar
        policy: view.offscreenExport ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
    }
    footer: Item {
        width: 1
        height: view.offscreenExport ? 0 : 8
    }
    delegate: TextEdit {
        // The row's roles ("text"), which a TextEdit's own `text` would hide.
        required property var model
        objectName: view.rowName
        width: view.width - (view.offscreenExport ? 0 : bar.width)
        text: model.text
        CopySource.text: model.source
        textFormat: TextEdit.PlainText
        wrapMode: DisplayText.wrapMode(text)
        readOnly: true
        selectByMouse: true
        activeFocusOnTab: true
        selectByKeyboard: true
        Accessible.role: Accessible.EditableText
        Accessible.name: view.accessibleName
        Accessible.readOnly: true
        Accessible.multiLine: true
        font: view.font
        color: view.color
    }
}
