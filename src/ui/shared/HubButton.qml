import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The window's one button: bordered (a card-coloured face inside a hairline), or bordered-prominent
// with `highlighted` (the accent's face and a light label) for the controls that start and end a
// turn and a sheet's main answer. Its room around the label follows its text size, so a 9-point
// button and a 13-point one are the same shape at two sizes, and it is as large as its label asks:
// no style's least width or height. The text colour is the palette's `buttonText` (Stop sets its
// own), muted while disabled.
Button {
    id: button

    readonly property real textSize: font.pixelSize > 0 ? font.pixelSize : font.pointSize
    // The accent's face: prominent and enabled.
    readonly property bool accentFace: highlighted && enabled
    readonly property color labelColor: accentFace ? HubPalette.card : palette.buttonText

    horizontalPadding: Math.round(textSize * 0.9)
    verticalPadding: Math.round(textSize * 0.35)
    spacing: Math.round(textSize * 0.4)
    icon.width: textSize
    icon.height: textSize
    icon.color: labelColor

    contentItem: IconLabel {
        spacing: button.spacing
        mirrored: button.mirrored
        display: button.display
        icon: button.icon
        text: button.text
        font: button.font
        color: button.labelColor
    }

    background: Rectangle {
        radius: 6
        antialiasing: true
        color: button.accentFace ? HubPalette.green
             : button.down ? HubPalette.line
             : button.hovered && button.enabled ? HubPalette.paper
             : HubPalette.card
        // A pressed or hovered accent face lets a little of the card through.
        opacity: !button.accentFace ? 1 : button.down ? 0.8 : button.hovered ? 0.9 : 1
        border.width: button.accentFace ? 0 : 1
        border.color: HubPalette.line
    }
}
