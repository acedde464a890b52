import QtQuick
import Tavrilo.Ui

// A slice of a paper card that the gates content shows as several rows (the input requests card):
// its corners are round only where the card begins and where it ends.
Item {
    id: slice

    property bool roundTop: true
    property bool roundBottom: true

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: HubPalette.paper
    }
    Rectangle {
        visible: !slice.roundTop
        width: slice.width
        height: Math.min(9, slice.height)
        color: HubPalette.paper
    }
    Rectangle {
        visible: !slice.roundBottom
        y: slice.height - height
        width: slice.width
        height: Math.min(9, slice.height)
        color: HubPalette.paper
    }
}
