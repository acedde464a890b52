import QtQuick
import QtQuick.Layouts
import Tavrilo.Ui

// The head of the input requests card: its header and, with no request pending, the empty text.
// Each request is a row of the gates content of its own (`InputRequest`) on the same paper, so only
// the requests on screen are built; the card ends with its last row.
PaperSlice {
    id: card

    // No request follows: the card ends here, with its empty text.
    property bool closesCard: true

    roundBottom: closesCard
    implicitHeight: column.implicitHeight + 12 + (closesCard ? 12 : 8)

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("MCP input")
                textFormat: Text.PlainText
                font: HubFonts.font("default", 10, HubFonts.medium)
                color: HubPalette.ink
            }
            // The caption takes the rest of the row, right-aligned, and wraps on a narrow card.
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                text: "2026-07-28 · form / url"
                textFormat: Text.PlainText
                font: HubFonts.font("monospaced", 8)
                color: HubPalette.muted
            }
        }

        Text {
            objectName: "noInputRequest"
            visible: card.closesCard
            text: qsTr("No input request received")
            textFormat: Text.PlainText
            font: HubFonts.font("default", 9)
            color: HubPalette.muted
        }
    }
}
