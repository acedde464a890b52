import Tavrilo.Ui

// One existing file, of the kinds its filters admit.
ChooserDialog {
    objectName: "documentChooser"
    // Its name, as a screen reader reads the dialog.
    title: qsTr("Open document")
    readonly property url selectedFile: chosen
}
