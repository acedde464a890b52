import QtQuick
import Tavrilo.Ui
import QtQuick.Controls

// The one workspace window. The application closes it through its close guard and quits through
// its quit guard; neither is reachable from here. Its type and colours are the root view's: the
// pop-ups that open in the window rather than in a view (the toolkit's own folder and document
// choosers where the desktop offers none) take theirs from it.
ApplicationWindow {
    id: window
    required property var model

    objectName: "workspace"
    title: qsTr("Tavrilo · Workspace")
    minimumWidth: 1000
    minimumHeight: 700
    width: 1000
    height: 700
    color: HubPalette.paper
    font: HubFonts.body
    palette.highlight: HubPalette.green
    palette.highlightedText: HubPalette.card
    palette.window: HubPalette.paper
    palette.base: HubPalette.card
    palette.alternateBase: HubPalette.paper
    palette.button: HubPalette.card
    palette.light: HubPalette.card
    palette.mid: HubPalette.line
    palette.dark: HubPalette.line
    palette.placeholderText: HubPalette.muted
    // Texts by colour group, as in the root view: disabled controls read muted.
    palette.active.windowText: HubPalette.ink
    palette.active.text: HubPalette.ink
    palette.active.buttonText: HubPalette.ink
    palette.inactive.windowText: HubPalette.ink
    palette.inactive.text: HubPalette.ink
    palette.inactive.buttonText: HubPalette.ink
    palette.disabled.windowText: HubPalette.muted
    palette.disabled.text: HubPalette.muted
    palette.disabled.buttonText: HubPalette.muted
    // Shown by the application once it has placed the window where it was last closed.
    visible: false

    HubView {
        objectName: "hubView"
        anchors.fill: parent
        model: window.model
    }
}
