import QtQuick
import Tavrilo.Ui

// An item made from a file of this module, named by its file rather than by its type: by its path in
// the module ("working/WorkingScreen.qml"), resolved from the module's folder, one above this file's,
// so that the same path names the same file whichever folder the item is declared in. A type named
// in QML is compiled with the file that names it, even inside a Component never made, together with
// everything it imports; named by file, it is compiled only when the item is first made. The panels
// behind other tabs and the web and PDF views are made this way, so the first screen loads none of
// them (nor the browser engine's types). `properties` are the item's initial values, required ones
// included; a value given as Qt.binding stays bound. Made synchronously: the headless export draws
// what it has just made. A file that makes a web page says so (`webPage`): it is loaded, which starts
// the browser engine, once what the process settles before its first page is settled (WebPages); the
// window goes on answering meanwhile.
Loader {
    required property string file
    property var properties: ({})
    property bool webPage: false

    function load() {
        setSource(Qt.resolvedUrl("../" + file), properties)
    }

    Connections {
        target: webPage ? WebPages : null
        function onReadyChanged() {
            load()
        }
    }
    Component.onCompleted: webPage && !WebPages.ready ? WebPages.prepare() : load()
}
