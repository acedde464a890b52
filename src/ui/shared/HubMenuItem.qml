import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// An entry of the window's menus. Its title comes from outside (a workspace's name, a project's
// folder), so it is drawn as plain text, never as markup: the style's own entry would draw a name
// holding an image tag as an image. A long title wraps within the menu's width, so the whole of it
// is read, and no tooltip repeats it.
MenuItem {
    id: item

    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: item.font
        color: item.palette.windowText
    }
}
