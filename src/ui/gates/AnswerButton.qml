import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrilo.Ui

// A button of an `AnswerRow`: as wide as the style makes it where there is room, narrower in a
// narrow card, but never narrower than its label, which is never shortened ("Ap…").
HubButton {
    Layout.fillWidth: true
    Layout.maximumWidth: implicitWidth
    Layout.minimumWidth: implicitContentWidth + leftPadding + rightPadding
}
