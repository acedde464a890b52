import QtQuick
import QtQuick.Layouts
import Tavrilo.Ui

// A caption and the buttons that answer what it is about (a gate's proof line, an input request's
// note): side by side, the buttons at the right, when they fit; in a narrower card the caption takes
// a line of its own and the buttons the line below, still at the right. The buttons are the row's
// children; each one narrower than it would like still shows its whole label (`AnswerButton`).
GridLayout {
    id: row

    property alias caption: captionText.text
    property alias captionColor: captionText.color
    property alias captionFont: captionText.font

    // The caption and every button at their own widths, with the spaces between them.
    readonly property real sideBySideWidth: {
        let width = captionText.implicitWidth
        for (let i = 2; i < children.length; ++i)
            width += columnSpacing + children[i].implicitWidth
        return width
    }
    readonly property bool stacked: width < sideBySideWidth
    // The caption, the space that pushes the buttons right, and the buttons: all on one line, or the
    // caption across the whole first line.
    columns: stacked ? children.length - 1 : children.length

    Text {
        id: captionText
        Layout.fillWidth: true
        Layout.columnSpan: row.stacked ? row.columns : 1
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: HubPalette.muted
    }
    Item {
        Layout.fillWidth: true
    }
}
