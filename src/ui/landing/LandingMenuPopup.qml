import QtQuick
import QtQml.Models
import QtQuick.Controls
import Tavrilo.Ui

// The menu of a LandingMenu, made when it is first opened: one item per title, each reporting its
// key.
Menu {
    id: popup
    required property LandingMenu button

    objectName: "menu"
    // Long titles wrap rather than widen the menu past the window.
    width: Math.min(implicitWidth, 480)

    Instantiator {
        model: popup.button.titles
        delegate: HubMenuItem {
            id: item
            required property int index
            required property string modelData
            readonly property string key: popup.button.keys[item.index] ?? ""
            text: item.modelData
            font: popup.button.font
            onTriggered: popup.button.chosen(item.key)
        }
        onObjectAdded: (index, object) => popup.insertItem(index, object)
        onObjectRemoved: (index, object) => popup.removeItem(object)
    }
}
