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
Item {
    id: section
    required property var model
    required property HubViewState viewState

    Layout.fillWidth: true
    Layout.fillHeight: true

    GatesPresenter {
        id: gates
        objectName: "gates"
        model: section.model
        viewState: section.viewState
        pointer: gatesPointer
    }
    // Where the pointer rests over the gates list, and what came under it while it stood still.
    GatesPointer {
        id: gatesPointer
        objectName: "gatesPointer"
        list: content
    }

    // `list` with `key` in it once.
    function including(list, key) { return list.indexOf(key) < 0 ? list.concat([key]) : list }
    function excluding(list, key) { return list.filter(item => item !== key) }

    component Counter: RowLayout {
        id: counter
        required property string symbol
        required property string text
        property color tint: HubPalette.muted
        property bool underline: false
        spacing: 4
        IconImage {
            name: HubIcons.name(counter.symbol)
            color: counter.tint
            sourceSize: Qt.size(10, 10)
        }
        Text {
            text: counter.text
            textFormat: Text.PlainText
            font: Qt.font({ family: HubFonts.defaultFamily, pixelSize: 10, weight: HubFonts.medium,
                            underline: counter.underline })
            color: counter.tint
        }
    }

    // The column is the layout of its own item, not a child of the card's layout: a nested layout
    // (Qt 6.4) is arranged again only when its own size changes, so the release checks, whose height
    // is known once they are placed, kept the height of the first arrangement (none).
    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        SectionHeader {
            model: section.model
            title: "Events"
            caption: "RECONCILIATION & GATES"
            icon: "text.alignleft"
        }

        // One row of counters; on a card too narrow for the three, the row wraps rather than widening
        // the section past its card, which would cut every block below at the card's edge.
        Flow {
            id: counters
            objectName: "counters"
            Layout.fillWidth: true
            spacing: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: [gates.section.positionsCounter, gates.section.approvalsCounter,
                              gates.section.inputRequestsCounter].join(", ")
            Counter { symbol: "person.2"; text: gates.section.positionsCounter }
            // While a gate waits for a decision its counter is green and takes the gates content to
            // the first such approval: below the content's fold nothing else showed that one waits.
            AbstractButton {
                id: approvalsCounter
                objectName: "approvalsCounter"
                readonly property bool waiting: gates.waitingApprovalRow >= 0
                enabled: waiting && !content.offscreen
                padding: 0
                Accessible.name: gates.section.approvalsCounter
                contentItem: Counter {
                    symbol: "checkmark.shield"
                    text: gates.section.approvalsCounter
                    tint: approvalsCounter.waiting ? HubPalette.green : HubPalette.muted
                    underline: approvalsCounter.hovered
                }
                onClicked: content.positionViewAtIndex(gates.waitingApprovalRow, ListView.Beginning)
            }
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
        // Either way it ends between two lines of text: a sliver of the row below its edge (a journal
        // row's top, half a column header) read as a fault, not as more to scroll to.
        WholeLinesArea {
            id: gatesArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: section.height / 2

            ListView {
                id: content
                objectName: "gatesViewport"
                // A gate decided with no gate after it: the counters take the focus.
                FocusRules.heirs: [counters]
                // Which row the keyboard's focus goes to next (after a gate's answer, the next gate
                // that waits) is the presenter's answer from the rows, none built to find it.
                FocusRules.stops: gates
                readonly property bool offscreen: section.viewState.offscreenExport
                width: parent.width
                height: gatesArea.shownHeight
                clip: true
                interactive: !offscreen
                boundsBehavior: Flickable.StopAtBounds
                // Its current row has no highlight to show: an empty one followed it, and every move of
                // the row animated it, a frame at a time.
                highlightFollowsCurrentItem: false
                cacheBuffer: offscreen ? 0 : 320
                model: gates.contentRows
                // Beside the whole area, whatever of it the lines leave shown.
                ScrollBar.vertical: ScrollBar {
                    id: contentBar
                    parent: gatesArea
                    x: gatesArea.width - width
                    height: gatesArea.height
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
        }

        // The release checks keep their whole height where the card has room for it. In a shorter
        // window (the smallest one, whose narrow card holds the checks in two columns) they give way to
        // the gates content, which keeps half of the card, and scroll; their bar has a strip of its
        // own, as the gates content's has, so the two line up. Off screen they are cut at the bottom
        // as the gates content is.
        Flickable {
            id: checksArea
            objectName: "releaseChecksArea"
            readonly property bool offscreen: content.offscreen
            Layout.fillWidth: true
            // Between nothing and its whole height, the gates content taking what it leaves.
            Layout.fillHeight: true
            Layout.preferredHeight: releaseChecks.implicitHeight
            Layout.maximumHeight: releaseChecks.implicitHeight
            contentHeight: releaseChecks.implicitHeight
            clip: true
            interactive: !offscreen
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                id: checksBar
                policy: !checksArea.offscreen && checksArea.contentHeight > checksArea.height + 0.5 ? ScrollBar.AlwaysOn
                                                                                                   : ScrollBar.AlwaysOff
            }

            ReleaseChecks {
                id: releaseChecks
                objectName: "releaseChecks"
                // The section's width, which is known before the section lays its items out: the
                // checks' height, which follows their width, is then known when the area is placed.
                width: section.width - (checksArea.offscreen ? 0 : checksBar.implicitWidth)
                checks: gates.releaseChecks
                reasonOf: check => gates.releaseReason(check)
                openDetails: section.viewState.expandedReleaseDetails
                onDetailsOpened: key => section.viewState.expandedReleaseDetails =
                                 section.including(section.viewState.expandedReleaseDetails, key)
                onDetailsClosed: key => section.viewState.expandedReleaseDetails =
                                 section.excluding(section.viewState.expandedReleaseDetails, key)
            }
        }

        // The window's status line, which a screen reader reads as one (what it says that is new is
        // also spoken as a notice, by the root view). A field's name in it gives way before its
        // rule's words do.
        Text {
            id: statusLine
            objectName: "statusLine"
            Accessible.role: Accessible.StatusBar
            Accessible.name: gates.section.statusText
            Layout.fillWidth: true
            text: TextCut.statusLine(gates.section.statusText, font, width, maximumLineCount)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: HubFonts.font("default", 9)
            color: gates.section.statusColor
        }
    }

    // The whole of a text a block cut, over the window; made and open while the root view
    // names it.
    Loader {
        active: section.viewState.fullTextKey !== ""
        sourceComponent: Item {
            FullTextPopup {
                id: fullText
                objectName: "fullTextPopup"
                title: gates.fullTextTitle(section.viewState.fullTextKey)
                text: gates.fullText(section.viewState.fullTextKey)
                onClosed: section.viewState.fullTextKey = ""
            }
            // A Binding, as for the release checks' pop-ups: a pop-up that closes itself writes
            // its own visibility. Only in a window, and once the section is in it.
            Binding {
                target: fullText
                property: "visible"
                value: section.Window.window !== null
                delayed: true
            }
        }
    }
}
