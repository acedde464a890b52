import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Tavrilo.Ui

// The window's own chooser of a folder or a file, for a desktop that offers none of its own. A
// file's name is whatever the disk holds, so each is shown as names from outside are: as typed,
// never as markup, its invisible controls and line breaks shown (a name's right-to-left override
// would disguise "invoice<U+202E>fdp.exe" as a PDF, and a line break would make "a<U+000A>b" pass
// for "a b"). Going into a folder: a double click, or Return on it; up: the button, or Backspace.
// Ctrl+L, or a "/" typed, opens the location field, where a path is typed. `chosen` is the picked
// entry, or, choosing folders, the folder shown when no subfolder is picked.
//
// By keys: Tab and Shift+Tab go through every control in the order read (Up, the location field
// while it is open, the list, the file type, Cancel, Choose); in the list the arrows move from entry
// to entry, the focus with them, so that a screen reader reads the entry reached.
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
    // The location field is open, and why its last Return led nowhere.
    property bool typingLocation: false
    property string locationProblem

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
    // Opens the location field with `typed` in it, the focus in it.
    function typeLocation(typed) {
        typingLocation = true
        locationField.text = typed
        locationField.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    // Return in the location field: the folder typed is shown, or what it names chosen; else why not.
    function goToLocation() {
        const location = ChooserText.location(locationField.text, currentFolder, foldersOnly)
        locationProblem = location.problem
        if (location.problem !== "")
            problemNotice.announce(location.problem)
        if (location.shows)
            goInto(location.url)
        if (location.chooses) {
            picked = location.url
            accept()
        }
    }

    Shortcut {
        sequence: "Ctrl+L"
        onActivated: chooser.typeLocation(locationField.text)
    }
    // A field that takes text has the "/" first: this one is for the list and the buttons.
    Shortcut {
        sequence: "/"
        onActivated: chooser.typeLocation("/")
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
        RowLayout {
            Layout.fillWidth: true
            visible: chooser.typingLocation
            Text {
                text: qsTr("Location")
                textFormat: Text.PlainText
                font: HubFonts.font("default", 11)
                color: HubPalette.ink
            }
            HubTextField {
                id: locationField
                objectName: "chooserLocation"
                Layout.fillWidth: true
                font: HubFonts.font("default", 11)
                placeholderText: qsTr("Type a path and press Return")
                Accessible.name: qsTr("Location")
                Accessible.description: chooser.locationProblem
                onTextEdited: chooser.locationProblem = ""
                Keys.onReturnPressed: chooser.goToLocation()
                Keys.onEnterPressed: chooser.goToLocation()
            }
        }
        Text {
            objectName: "chooserLocationProblem"
            Layout.fillWidth: true
            visible: chooser.typingLocation && text !== ""
            text: chooser.locationProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HubFonts.font("default", 10)
            color: HubPalette.error
        }
        ScreenReaderNotice {
            id: problemNotice
            Layout.preferredWidth: 1
            Layout.preferredHeight: 1
            Accessible.role: Accessible.Notification
            Accessible.name: problemNotice.text
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: HubPalette.card
            border.color: entries.activeFocus ? HubPalette.green : HubPalette.line
            radius: 6
            ListView {
                id: entries
                objectName: "chooserEntries"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                currentIndex: -1
                // One stop for Tab, whichever entry has the focus; the arrows move within.
                activeFocusOnTab: true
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
                // An entry is no button: Return on it opens it (a button would be pressed, which picks).
                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    readonly property bool current: ListView.isCurrentItem
                    objectName: "chooserEntry:" + fileName
                    width: ListView.view.width
                    implicitHeight: entryRow.implicitHeight + 12
                    // The focus follows the entry the arrows move to.
                    focus: current
                    color: current ? (entries.activeFocus ? HubPalette.paper : HubPalette.card) : "transparent"
                    border.width: current ? 1 : 0
                    border.color: entries.activeFocus ? HubPalette.green : HubPalette.line
                    radius: 4
                    Accessible.role: Accessible.ListItem
                    Accessible.name: DisplayText.fileName(fileName)
                    Accessible.description: fileIsDir ? qsTr("Folder") : qsTr("File")
                    Accessible.selected: current
                    Accessible.focusable: true
                    function open() {
                        if (fileIsDir)
                            chooser.goInto(fileUrl)
                        else
                            chooser.accept()
                    }
                    TapHandler {
                        onTapped: {
                            entries.currentIndex = entry.index
                            entries.forceActiveFocus(Qt.MouseFocusReason)
                        }
                        onDoubleTapped: {
                            entries.currentIndex = entry.index
                            entry.open()
                        }
                    }
                    RowLayout {
                        id: entryRow
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 8
                        IconImage {
                            name: HubIcons.name(entry.fileIsDir ? "folder" : "doc.text")
                            color: HubPalette.muted
                            sourceSize: Qt.size(16, 16)
                        }
                        Text {
                            Layout.fillWidth: true
                            text: DisplayText.fileName(entry.fileName)
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font: HubFonts.font("default", 12)
                            color: HubPalette.ink
                        }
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

    // The two answers as two buttons in a row: a dialog's button box reads as a list of page tabs.
    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        HubButton {
            objectName: "chooserCancel"
            Layout.bottomMargin: 16
            text: qsTr("Cancel")
            onClicked: chooser.reject()
        }
        HubButton {
            objectName: "chooserChoose"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            highlighted: true
            text: chooser.chooseText
            enabled: chooser.chosen.toString() !== ""
            onClicked: chooser.accept()
        }
    }
}
