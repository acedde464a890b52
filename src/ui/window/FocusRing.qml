import QtQuick
import Tavrilo.Ui

// The window's one focus ring: in the accent colour, around what is seen of the control that has
// the keyboard's focus, for every control alike (a plain text button, a prominent one, a field, a
// roster column). It is drawn over everything the window shows, pop-ups included, and only while
// the focus came by the keyboard; where it goes is `KeyboardFocus`'s.
Rectangle {
    id: ring
    required property KeyboardFocus keys

    // Above the window's overlay, which holds the pop-ups.
    z: 1000002
    visible: keys.ringShown
    x: keys.ringRect.x
    y: keys.ringRect.y
    width: keys.ringRect.width
    height: keys.ringRect.height
    radius: keys.ringRadius
    color: "transparent"
    border.width: keys.ringWidth
    border.color: HubPalette.green
    antialiasing: true
}
