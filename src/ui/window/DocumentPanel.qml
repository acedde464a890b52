import Tavrilo.Ui

// One existing file, of the kinds its filters admit.
ChooserDialog {
    objectName: "documentChooser"
    title: qsTr("Open a document")
    readonly property url selectedFile: chosen
}
