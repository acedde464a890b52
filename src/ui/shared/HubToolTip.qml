import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// The window's one tooltip: `HubToolTip { text: value; shown: hover.hovered }` inside the item it
// explains. Its text is always plain text in the window's font, shown after the desktop's usual delay,
// and never more than a few lines of it: the cut is made in C++ on whole characters before anything
// is laid out, so a megabyte of text costs what a sentence does. The whole text stays where the view
// keeps it (a pop-up, a card's details). What it is given is already as a view shows it: a fixed
// text, or a presenter's value, whose text from outside shows its invisible controls.
ToolTip {
    id: tip
    // Shown while true, once the delay has passed.
    property bool shown: false

    delay: 700
    font: HubFonts.font("default", 11)
    contentWidth: Math.min(label.implicitWidth, 400)

    // A Binding, not a property binding: a pop-up that closes itself (Escape, a press) writes its own
    // visibility, which would cut a plain binding for good.
    Binding on visible {
        value: tip.shown && tip.text.length > 0
    }

    contentItem: Text {
        id: label
        text: DisplayText.shownExcerpt(tip.text)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: DisplayText.excerptLines
        elide: Text.ElideRight
        font: tip.font
        color: HubPalette.ink
    }
    background: Rectangle {
        radius: 4
        color: HubPalette.card
        border.width: 1
        border.color: HubPalette.line
    }
}
