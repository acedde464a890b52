import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Tavrilo.Ui

// The window's own chooser of a folder or a file, for a desktop that offers none of its own. A
// file's name is whatever the disk holds, so each is shown as names from outside are: as typed,
// never as markup, its invisible controls shown (a name's right-to-left override would disguise
// "invoice<U+202E>fdp.exe" as a PDF). Going into a folder: a double click, or Return on it; up: the
// button, or Backspace. `chosen` is the picked entry, or, choosing folders, the folder shown when
// no subfolder is picked.
Dialog {
    id: chooser

    // Folders only; otherwise files of the kinds in `filters`.
    property bool foldersOnly: false
    // The kinds of file offered, [{name, globs}], the first shown at first.
    property var filters: []
    property url currentFolder
    // The entry picked in the list, if any.
    property url picked
    readonly property url chosen: picked.toString() !== "" ? picked
                                : foldersOnly ? currentFolder : ""
    // The label of the button that chooses.
    property string chooseText: qsTr("Open")

    modal: true
    focus: true
    // Centred in the window, with a margin; the window may go first.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(640, parent.width - 48) : 640
    height: parent ? Math.min(520, parent.height - 48) : 520
    onCurrentFolderChanged: picked = ""
    onOpened: entries.forceActiveFocus()
    FocusRules.dialogName: title

    function goInto(folder) {
        currentFolder = folder
    }

    header: Text {
        objectName: "chooserTitle"
        text: chooser.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: HubFonts.font("default", 13, Font.DemiBold)
        color: HubPalette.ink
        padding: 16
    }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            HubButton {
                objectName: "chooserUp"
                text: qsTr("Up")
                enabled: folders.parentFolder.toString() !== ""
                onClicked: chooser.goInto(folders.parentFolder)
            }
            Text {
                objectName: "chooserPlace"
                Layout.fillWidth: true
                text: ChooserText.place(chooser.currentFolder)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: HubFonts.font("default", 11)
                color: HubPalette.muted
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: HubPalette.card
            border.color: HubPalette.line
            radius: 6
            ListView {
                id: entries
                objectName: "chooserEntries"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                currentIndex: -1
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Folder contents")
                ScrollBar.vertical: ScrollBar {}
                model: FolderListModel {
                    id: folders
                    folder: chooser.currentFolder
                    showDirsFirst: true
                    showFiles: !chooser.foldersOnly
                    showHidden: false
                    showDotAndDotDot: false
                    caseSensitive: true
                    sortCaseSensitive: false
                    // A folder just shown has nothing picked: the list would put itself on its first
                    // entry, which, choosing folders, would choose that subfolder unasked.
                    onStatusChanged: if (status === FolderListModel.Ready) entries.currentIndex = -1
                    nameFilters: chooser.foldersOnly || kinds.currentIndex < 0 ? []
                                 : chooser.filters[kinds.currentIndex].globs
                }
                // Choosing documents, a folder in the list is only a way in.
                onCurrentIndexChanged: chooser.picked = currentItem && currentItem.fileIsDir === chooser.foldersOnly
                                                        ? currentItem.fileUrl : ""
                Keys.onReturnPressed: currentItem?.open()
                Keys.onEnterPressed: currentItem?.open()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Backspace && folders.parentFolder.toString() !== "") {
                        chooser.goInto(folders.parentFolder)
                        event.accepted = true
                    }
                }
                delegate: ItemDelegate {
                    id: entry
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    objectName: "chooserEntry:" + fileName
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    Accessible.name: fileName
                    function open() {
                        if (fileIsDir)
                            chooser.goInto(fileUrl)
                        else
                            chooser.accept()
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        IconImage {
                            name: HubIcons.name(entry.fileIsDir ? "folder" : "doc.text")
                            color: HubPalette.muted
                            sourceSize: Qt.size(16, 16)
                        }
                        Text {
                            Layout.fillWidth: true
                            text: DisplayText.name(entry.fileName)
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font: HubFonts.font("default", 12)
                            color: HubPalette.ink
                        }
                    }
                    onClicked: entries.currentIndex = index
                    onDoubleClicked: {
                        entries.currentIndex = index
                        open()
                    }
                }
            }
        }
        ComboBox {
            id: kinds
            objectName: "chooserKinds"
            Layout.fillWidth: true
            visible: !chooser.foldersOnly
            model: chooser.filters
            textRole: "name"
            currentIndex: chooser.filters.length > 0 ? 0 : -1
            // Its name, short: the kinds' own names are read as its value.
            Accessible.name: qsTr("File type")
        }
    }

    footer: DialogButtonBox {
        HubButton {
            objectName: "chooserCancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        HubButton {
            objectName: "chooserChoose"
            highlighted: true
            text: chooser.chooseText
            enabled: chooser.chosen.toString() !== ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
