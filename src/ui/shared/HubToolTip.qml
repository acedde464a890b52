import QtQuick
import Tavrilo.Ui

// The window's one tooltip: `HubToolTip { text: value; shown: hover.hovered }` inside the item it
// explains. Its text is always plain text in the window's font, shown after the desktop's usual delay,
// and never more than a few lines of it: the cut is made in C++ on whole characters before anything
// is laid out, so a megabyte of text costs what a sentence does. The whole text stays where the view
// keeps it (a pop-up, a card's details). What it is given is already as a view shows it: a fixed
// text, or a presenter's value, whose text from outside shows its invisible controls.
//
// The tool tip itself (HubToolTipPopup.qml) is read and made the first time it is to be shown: a
// screen declares many, and most are never shown.
LazyPopup {
    id: tip
    property string text
    // Shown while true, once the delay has passed.
    property bool shown: false

    // While true the tool tip is shown, after its delay; it is made the first time.
    wanted: shown && text.length > 0
    source: Qt.resolvedUrl("HubToolTipPopup.qml")
    properties: ({tip: tip})
}
