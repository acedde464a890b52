import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// The events card's content: reconciliation and gates. The header, the counters, the gates content
// (scrolled in the window, cut at the bottom off screen), then the release checks and the status
// line, which stay in view whatever the gates content holds. `GatesPresenter` decides every text
// and which blocks show; this view lays them out and forwards presses to the root view's state and
// to the model's actions.
ColumnLayout {
    id: section
    required property var model
    required property HubViewState viewState

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 16

    GatesPresenter {
        id: gates
        objectName: "gates"
        model: section.model
        viewState: section.viewState
    }

    // `list` with `key` in it once.
    function including(list, key) { return list.indexOf(key) < 0 ? list.concat([key]) : list }
    function excluding(list, key) { return list.filter(item => item !== key) }

    component Counter: RowLayout {
        id: counter
        required property string symbol
        required property string text
        spacing: 4
        IconImage {
            name: HubIcons.name(counter.symbol)
            color: HubPalette.muted
            sourceSize: Qt.size(10, 10)
        }
        Text {
            text: counter.text
            textFormat: Text.PlainText
            font: HubFonts.font("default", 10, HubFonts.medium)
            color: HubPalette.muted
        }
    }

    SectionHeader {
        model: section.model
        title: "Events"
        caption: "RECONCILIATION & GATES"
        icon: "text.alignleft"
    }

    // One row of counters; on a card too narrow for the three, the row wraps rather than widening
    // the section past its card, which would cut every block below at the card's edge.
    Flow {
        objectName: "counters"
        Layout.fillWidth: true
        spacing: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: [gates.section.positionsCounter, gates.section.approvalsCounter,
                          gates.section.inputRequestsCounter].join(", ")
        Counter { symbol: "person.2"; text: gates.section.positionsCounter }
        Counter { symbol: "checkmark.shield"; text: gates.section.approvalsCounter }
        Counter { symbol: "text.bubble"; text: gates.section.inputRequestsCounter }
    }

    // The places for input requests' pages: each is a browser engine process of its own.
    PageSlots {
        id: pageSlots
        objectName: "pageSlots"
    }

    // The gates content: one list whose rows are the blocks, positions, approvals and input requests
    // in the section's order, so only the rows on screen are built and a change touches only its
    // rows. In the window it scrolls, its indicator always shown and 8 points of room under the last
    // row; off screen it does not scroll, and what does not fit below the top is cut (and not built).
    ListView {
        id: content
        objectName: "gatesViewport"
        readonly property bool offscreen: section.viewState.offscreenExport
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        interactive: !offscreen
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: offscreen ? 0 : 320
        model: gates.contentRows
        ScrollBar.vertical: ScrollBar {
            id: contentBar
            policy: content.offscreen ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
        }
        footer: Item {
            width: 1
            height: content.offscreen ? 0 : 8
        }
        // On screen the rows keep clear of the scroll bar, or the ends of their right-aligned texts
        // lay under it.
        delegate: GatesRow {
            width: content.width - (content.offscreen ? 0 : contentBar.width)
            presenter: gates
            hub: section.model
            viewState: section.viewState
            pages: pageSlots
        }
    }

    ReleaseChecks {
        objectName: "releaseChecks"
        Layout.fillWidth: true
        checks: gates.releaseChecks
        openDetails: section.viewState.expandedReleaseDetails
        onDetailsOpened: key => section.viewState.expandedReleaseDetails =
                         section.including(section.viewState.expandedReleaseDetails, key)
        onDetailsClosed: key => section.viewState.expandedReleaseDetails =
                         section.excluding(section.viewState.expandedReleaseDetails, key)
    }

    Text {
        objectName: "statusLine"
        Layout.fillWidth: true
        text: gates.section.statusText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font: HubFonts.font("default", 9)
        color: gates.section.statusColor
    }
}
