import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// The tool tip of a HubToolTip, made when it is first to be shown.
ToolTip {
    id: popup
    required property HubToolTip tip
    // Set once the tool tip is complete, so that its first showing waits for the delay as every
    // later one does.
    property bool complete: false
    Component.onCompleted: complete = true

    text: tip.text
    delay: 700
    font: HubFonts.font("default", 11)
    contentWidth: Math.min(label.implicitWidth, 400)

    // A Binding, not a property binding: a pop-up that closes itself (Escape, a press) writes its own
    // visibility, which would cut a plain binding for good.
    Binding on visible {
        value: popup.complete && popup.tip.wanted
    }

    contentItem: Text {
        id: label
        text: DisplayText.shownExcerpt(popup.tip.text)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: DisplayText.excerptLines
        elide: Text.ElideRight
        font: popup.font
        color: HubPalette.ink
    }
    background: Rectangle {
        radius: 4
        color: HubPalette.card
        border.width: 1
        border.color: HubPalette.line
    }
}
