import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Tavrilo.Ui

// One pending input request in the input requests card: its message, its fields or its page, and
// the two answers. The typed values live in the view state, keyed by request and field, and outlive
// the row; what an answer sends is decided in C++. A request's page lives only while `pages` gives
// it a place: it is asked for while the row is on screen, and a row that finds no place offers to
// open its page.
PaperSlice {
    id: request

    property inputRequestRow entry
    // The window's model, for its actions and its connection.
    property var hub
    property HubViewState viewState
    property PageSlots pages
    property bool onScreen: false
    property bool closesCard: false
    // The gates list the row lies in, which the wheel over a page that cannot scroll moves.
    property Flickable list

    // A window whose browser engine cannot start shows no page: the reason stands in its place.
    readonly property string pagesUnavailable: hub?.webPagesUnavailable ?? ""
    readonly property bool wantsPage: entry.showsPage && onScreen && pagesUnavailable === ""
    readonly property bool hasPage: entry.showsPage && pagesUnavailable === "" && pages !== null
                                    && pages.holders.indexOf(entry.requestID) >= 0

    roundTop: false
    roundBottom: closesCard
    implicitHeight: column.implicitHeight + (closesCard ? 12 : 8)

    onWantsPageChanged: pages?.show(entry.requestID, wantsPage)
    Component.onCompleted: pages?.show(entry.requestID, wantsPage)
    Component.onDestruction: pages?.release(entry.requestID)

    function answer(action) {
        hub.actions.replyElicitation(entry.requestID, action,
                                     InputRequests.replyContent(entry.requestID, entry.fields,
                                                                viewState.elicitationValues, action))
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12 }
        spacing: 8

        // The question, read and reached by keys as text: two whole lines, cut with an ellipsis.
        SelectableLines {
            objectName: "requestQuestion:" + request.entry.requestID
            Layout.fillWidth: true
            fullText: request.entry.message
            source: request.entry.messageSource
            lineLimit: 2
            reachable: true
            title: qsTr("Question")
            font: HubFonts.font("default", 10)
            color: HubPalette.ink
        }
        Repeater {
            model: request.entry.showsFields ? request.entry.fields : []
            delegate: PlainTextField {
                required property string modelData
                readonly property string key: InputRequests.valueKey(request.entry.requestID, modelData)
                objectName: "field:" + key
                Layout.fillWidth: true
                hint: DisplayText.name(modelData)
                // Its title is its name, not only its hint.
                Accessible.name: modelData
                // Return answers, as a dialog's default button would.
                FocusRules.submits: respond
                font: HubFonts.font("default", 10)
                text: request.viewState.elicitationValues[key] ?? ""
                onTextEdited: {
                    const values = request.viewState.elicitationValues
                    values[key] = text
                    request.viewState.elicitationValues = values
                }
            }
        }
        Loader {
            id: page
            objectName: "requestPage"
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            active: request.hasPage
            visible: active
            // The browser engine's types load with the first page.
            sourceComponent: LazyItem {
                file: "gates/NativeElicitationBrowser.qml"
                webPage: true
                properties: ({url: Qt.binding(() => request.entry.url), title: Qt.binding(() => request.entry.title)})
            }
        }
        PageWheel {
            page: page.item?.item?.view ?? null
            list: request.list
        }
        // Every place for a page is held by rows on screen: this one opens its page when asked. Where
        // no page can be shown, it says why.
        Rectangle {
            objectName: "requestPageWaiting"
            visible: request.entry.showsPage && !request.hasPage
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            radius: 6
            color: "transparent"
            border.color: HubPalette.line
            Text {
                objectName: "requestPageUnavailable"
                visible: request.pagesUnavailable !== ""
                anchors { fill: parent; margins: 12 }
                text: request.pagesUnavailable
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignHCenter
                font: HubFonts.font("default", 10)
                color: HubPalette.muted
            }
            PlainButton {
                objectName: "openRequestPage"
                visible: request.pagesUnavailable === ""
                anchors.centerIn: parent
                // Hidden by the page that takes its place: the focus goes on to the page.
                FocusRules.heirs: [page]
                text: qsTr("Open page")
                font: HubFonts.font("default", 10)
                palette.buttonText: HubPalette.green
                onClicked: request.pages.open(request.entry.requestID)
            }
        }
        // The caption and the two buttons share a row; on a card too narrow for both the caption
        // takes a line of its own above the buttons, which stay whole and in reach.
        AnswerRow {
            id: footer
            Layout.fillWidth: true
            caption: qsTr("Original request state retained")
            captionFont: HubFonts.font("default", 8)
            RowLayout {
                id: buttons
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                AnswerButton {
                    objectName: "decline"
                    visible: !request.entry.answered
                    FocusRules.decisive: true
                    Accessible.name: request.entry.declineName
                    text: qsTr("Decline")
                    font: HubFonts.font("default", 9)
                    enabled: request.hub.controlsConnected
                    onClicked: request.answer("decline")
                }
                AnswerButton {
                    id: respond
                    objectName: "respond"
                    visible: !request.entry.answered
                    FocusRules.decisive: true
                    Accessible.name: request.entry.respondName
                    text: qsTr("Respond")
                    font: HubFonts.font("default", 9)
                    enabled: request.hub.controlsConnected
                    onClicked: request.answer("accept")
                }
                // Answered here, held where it was answered: the answer in place of the buttons.
                Text {
                    objectName: "requestAnswer"
                    visible: request.entry.answered
                    text: qsTr("Answered")
                    font: HubFonts.font("default", 10)
                    color: HubPalette.muted
                }
            }
        }
    }
}
