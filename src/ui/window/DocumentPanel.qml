import QtQuick.Dialogs

// One existing file, of the kinds its name filters admit.
FileDialog {
    // Its name, as a screen reader reads the dialog.
    title: qsTr("Open document")
    fileMode: FileDialog.OpenFile
}
