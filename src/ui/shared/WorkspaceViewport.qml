import QtQuick
import QtQuick.Controls
import Tavrilo.Ui

// The wrapper around a section's long content. On screen it scrolls along its axes, the vertical
// indicator always shown and the horizontal one while there is something to scroll across, each in
// a strip of its own beside and below the scrolling area, so that neither ever lies over the content
// (the last row, the right edge), whatever the scroll position;
// the last row has 8 points of room under it. Rendered off screen it does not scroll and has no
// bars: the content is laid out top-left and cut at the viewport's edges, so a frame never shows one
// section spilling over its neighbour, and the cut falls between two lines of text, never through
// one. The content is one item laid out at its implicit size (given the scrolling area's width
// unless the viewport scrolls horizontally).
WholeLinesClip {
    id: viewport
    required property bool offscreenExport
    property bool horizontal: false
    property bool vertical: true
    default property alias content: holder.data
    // The width of the area the content shows in, bars left out.
    readonly property alias areaWidth: flick.width
    readonly property Item body: holder.children.length > 0 ? holder.children[0] : null
    // The height of what is in view, between the bars' strips.
    readonly property alias viewHeight: flick.height
    // The height that shows the whole content, with its room below and the bar's strip under it.
    readonly property real wholeHeight: flick.contentHeight + flick.anchors.bottomMargin

    wholeLines: offscreenExport

    Flickable {
        id: flick
        objectName: "viewportFlickable"
        anchors.fill: parent
        anchors.rightMargin: viewport.offscreenExport ? 0 : verticalBar.width
        anchors.bottomMargin: horizontalBar.shown ? horizontalBar.height : 0
        clip: true
        interactive: !viewport.offscreenExport
        contentWidth: holder.width
        contentHeight: viewport.vertical && !viewport.offscreenExport ? holder.height + 8 : holder.height
        flickableDirection: viewport.horizontal && viewport.vertical ? Flickable.HorizontalAndVerticalFlick
                          : viewport.horizontal ? Flickable.HorizontalFlick : Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: verticalBar
            // In the strip right of the scrolling area.
            parent: viewport
            x: viewport.width - width
            y: 0
            height: flick.height
            policy: viewport.offscreenExport ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
        }
        ScrollBar.horizontal: ScrollBar {
            id: horizontalBar
            // Only along an axis the viewport scrolls, and while the content is wider than the area:
            // a bar with nothing to scroll took a strip of every viewport.
            readonly property bool shown: !viewport.offscreenExport && viewport.horizontal &&
                                          holder.width > viewport.width - verticalBar.width + 0.5
            // In the strip below it.
            parent: viewport
            x: 0
            y: viewport.height - height
            width: flick.width
            policy: shown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Item {
            id: holder
            width: viewport.horizontal ? (viewport.body ? viewport.body.implicitWidth : 0) : flick.width
            height: viewport.body ? viewport.body.implicitHeight : 0
        }
    }
    Binding {
        target: viewport.body
        property: "width"
        value: holder.width
        when: viewport.body !== null
    }
}
