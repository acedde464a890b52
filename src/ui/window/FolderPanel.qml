import Tavrilo.Ui

// One existing folder; files are not offered. Its title is the message above the choice, or what
// the choice is for. The folder shown is chosen unless the user picks one of its subfolders, so a
// project folder with no subfolders of its own can be chosen from inside it, not only from its
// parent.
ChooserDialog {
    objectName: "folderChooser"
    title: qsTr("Choose project folder")
    foldersOnly: true
    chooseText: qsTr("Choose")
    readonly property url selectedFolder: chosen
}
