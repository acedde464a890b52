import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// The window's one line field, of the buttons' family: a paper face inside a hairline that takes the
// accent while the field has the focus, its room around the text following the text's size, and
// the placeholder in the muted colour.
TextField {
    id: field

    readonly property real textSize: font.pixelSize > 0 ? font.pixelSize : font.pointSize

    leftPadding: Math.round(textSize * 0.7)
    rightPadding: Math.round(textSize * 0.7)
    topPadding: Math.round(textSize * 0.4)
    bottomPadding: Math.round(textSize * 0.4)
    placeholderTextColor: HubPalette.muted

    background: Rectangle {
        implicitWidth: 120
        radius: 6
        antialiasing: true
        color: HubPalette.paper
        border.width: 1
        border.color: field.activeFocus ? HubPalette.green : HubPalette.line
        opacity: field.enabled ? 1 : 0.6
    }
}
