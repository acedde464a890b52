import QtQuick

// A text the user reads, selects and copies but never edits (a question, an update's body, a row of
// a full view). A screen reader reads it as text that is read only, never as an edit field: Qt Quick
// marks a text of the editable-text role "editable" whatever it says of itself, beside "read only",
// unless the item says otherwise.
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    Accessible.role: Accessible.EditableText
    Accessible.editable: false
    Accessible.readOnly: true
    Accessible.multiLine: true
}
