import QtQuick
import Tavrilo.Ui

// A selectable plain text in at most `lineLimit` whole lines (0, or the presenters' largest-int "no
// limit": every line). A TextEdit has no line limit of its own, and clipping it to a height cuts
// through a line: the text is cut in C++ at the last character that fits the lines, with an ellipsis
// after it, and the item is as high as what is left. Its whole text is `fullText`; what can be
// selected and copied is what is shown. The item takes the width it is given and claims none of its
// own, so the cut, which follows the width, never feeds back into it. `fullText` is text as a
// presenter shows it, its invisible controls made visible; `source` what it was made of, which a
// copy gives back (`CopySource`).
Item {
    id: lines
    property string fullText
    property string source
    property int lineLimit: 0
    property alias font: edit.font
    property alias color: edit.color
    property alias selectionColor: edit.selectionColor
    readonly property alias text: edit.text
    // Whether the lines hold less than the whole text.
    readonly property bool cut: edit.text !== fullText
    // In the Tab order, where a screen reader reads it and the arrow keys move through it.
    property alias reachable: edit.activeFocusOnTab
    // What a screen reader calls the text ("Question"), which it reads as read-only text.
    property string title

    implicitHeight: edit.implicitHeight

    TextEdit {
        id: edit
        objectName: lines.objectName
        width: lines.width
        text: lines.lineLimit > 0 ? TextCut.end(lines.fullText, font, width, lines.lineLimit) : lines.fullText
        textFormat: TextEdit.PlainText
        wrapMode: DisplayText.wrapMode(text)
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        CopySource.text: lines.source
        // A text out of the Tab order is read as the item around it says.
        Accessible.ignored: !lines.reachable
        Accessible.role: Accessible.EditableText
        Accessible.name: lines.title
        Accessible.readOnly: true
        Accessible.multiLine: true
    }
}
