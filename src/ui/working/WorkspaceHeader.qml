import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The working screen's header: the brand, the project (back to the landing selector), and on the
// right the workspace menu with the plan, the persisted usage and cost, the team revision, the
// connection capsule and the account button. Every text and enabled state is the presenter's.
RowLayout {
    id: header
    required property var model
    // The height of the header's frame.
    property real availableHeight: Number.POSITIVE_INFINITY
    readonly property var view: presenter.view

    // The 5 points between two rows of the account column, given up where the frame is too low.
    component RowGap: Item {
        Layout.fillHeight: true
        Layout.preferredHeight: 5
        Layout.maximumHeight: 5
        Layout.minimumHeight: 0
    }

    spacing: 22
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Header")

    HeaderPresenter {
        id: presenter
        model: header.model
    }

    HubBrand {
        Layout.alignment: Qt.AlignVCenter
        Layout.leftMargin: 6
    }
    Rectangle {
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 1
        implicitHeight: 28
        color: HubPalette.line
    }
    // The project's name gives way with the ledger labels when the row is short: it narrows and
    // loses its middle before anything pushes the capsule and "Account" out of the header.
    AbstractButton {
        id: profileButton
        objectName: "profileButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.minimumWidth: 60
        Layout.maximumWidth: Math.min(implicitWidth, 320)
        enabled: header.view.profileEnabled
        Accessible.name: header.view.profileText
        onClicked: header.model.actions.returnToProfiles()
        // As wide as the name wants (not as the button is), so that the row can narrow it; whole
        // points, since the row places its items on whole points and would otherwise cut the name's
        // last fraction of a point away, which elides it.
        contentItem: Item {
            implicitWidth: Math.ceil(profileName.implicitWidth) + 6 + profileChevron.width
            implicitHeight: profileName.implicitHeight
            Text {
                id: profileName
                objectName: "profileName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 6 - profileChevron.width)
                text: header.view.profileText
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: HubFonts.font("default", 13, HubFonts.medium)
                color: profileButton.palette.windowText
                opacity: profileButton.enabled ? 1 : 0.45
            }
            IconImage {
                id: profileChevron
                anchors.verticalCenter: parent.verticalCenter
                x: profileName.width + 6
                name: HubIcons.name("chevron.down")
                color: HubPalette.ink
                sourceSize: Qt.size(9, 9)
                opacity: profileButton.enabled ? 1 : 0.45
            }
        }
        HubToolTip {
            text: header.view.profileText
            shown: profileButton.hovered && profileName.truncated
        }
    }
    // The account column takes all the row leaves and lines its rows up on the right: a long
    // workspace name loses its middle, and the ledger labels narrow to an ellipsis, rather than push
    // the capsule and "Account" out of the row.
    ColumnLayout {
        id: accountColumn
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.maximumWidth: Number.POSITIVE_INFINITY
        spacing: 0
        // Never taller than the header's frame: at the smallest window the five rows leave no room
        // for their gaps, which then close up rather than cut the top row away.
        Layout.maximumHeight: header.availableHeight

        AbstractButton {
            id: workspaceButton
            objectName: "headerWorkspaceMenu"
            Layout.alignment: Qt.AlignRight
            // At most as wide as its title, and narrowed with the column (a layout shrinks only
            // the items that fill).
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            enabled: header.view.workspaceMenuEnabled
            Accessible.name: header.view.workspaceMenuText
            onClicked: workspaceMenu.open()
            contentItem: Item {
                implicitWidth: workspaceTitle.implicitWidth + 5 + workspaceChevron.width
                implicitHeight: workspaceTitle.implicitHeight
                Text {
                    id: workspaceTitle
                    objectName: "headerWorkspaceTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 5 - workspaceChevron.width)
                    text: header.view.workspaceMenuText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font: HubFonts.font("default", 12, HubFonts.semibold)
                    color: HubPalette.ink
                    opacity: workspaceButton.enabled ? 1 : 0.45
                }
                IconImage {
                    id: workspaceChevron
                    anchors.verticalCenter: parent.verticalCenter
                    x: workspaceTitle.width + 5
                    name: HubIcons.name("chevron.down")
                    color: HubPalette.ink
                    sourceSize: Qt.size(8, 8)
                    opacity: workspaceButton.enabled ? 1 : 0.45
                }
            }
            HubToolTip {
                text: header.view.workspaceMenuText
                shown: workspaceButton.hovered && workspaceTitle.truncated && !workspaceMenu.visible
            }
            Menu {
                id: workspaceMenu
                objectName: "headerWorkspaceEntries"
                y: workspaceButton.height
                // Long names wrap rather than widen the menu past the window.
                width: Math.min(implicitWidth, 480)
                Instantiator {
                    model: header.view.workspaceTitles
                    delegate: HubMenuItem {
                        required property int index
                        required property string modelData
                        text: modelData
                        onTriggered: header.model.actions.selectWorkspace(header.view.workspaceIDs[index])
                    }
                    onObjectAdded: (index, object) => workspaceMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => workspaceMenu.removeItem(object)
                }
            }
        }
        RowGap { visible: planLine.visible }
        Text {
            id: planLine
            Layout.alignment: Qt.AlignRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            visible: header.view.planShown
            text: header.view.planText
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: HubFonts.font("default", 10)
            color: HubPalette.muted
        }
        RowGap {}
        // The ledger labels keep one line each, whole while the header has room; they give way
        // first once it is full: they narrow with the column (a layout shrinks only the items that
        // fill) and end in an ellipsis; the tooltip holds both.
        RowLayout {
            objectName: "ledgerLine"
            Layout.alignment: Qt.AlignRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            spacing: 10
            HubToolTip {
                text: header.view.ledgerHelp
                shown: ledgerHover.hovered
            }
            HoverHandler { id: ledgerHover }

            Text {
                objectName: "workspaceLedger"
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: header.view.workspaceLedgerText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: HubFonts.font("monospaced", 10)
                color: HubPalette.muted
            }
            Text {
                objectName: "sessionLedger"
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: header.view.sessionLedgerText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: HubFonts.font("monospaced", 10)
                color: HubPalette.muted
            }
            AbstractButton {
                id: refreshButton
                objectName: "ledgerRefresh"
                enabled: header.view.refreshEnabled
                Accessible.name: qsTr("Refresh persisted workspace and session usage")
                onClicked: header.model.actions.refreshLedger()
                contentItem: IconImage {
                    name: HubIcons.name("arrow.clockwise")
                    color: HubPalette.muted
                    sourceSize: Qt.size(10, 10)
                    opacity: refreshButton.enabled ? 1 : 0.45
                }
            }
        }
        RowGap {}
        RowLayout {
            objectName: "costLine"
            Layout.alignment: Qt.AlignRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            spacing: 8
            HubToolTip {
                text: header.view.costHelp
                shown: costHover.hovered
            }
            HoverHandler { id: costHover }

            Text {
                text: header.view.costText
                textFormat: Text.PlainText
                font: HubFonts.font("default", 10, HubFonts.medium)
                color: HubPalette.muted
            }
            Text {
                id: unattributed
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                visible: header.view.unattributedShown
                text: header.view.unattributedText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: HubFonts.font("default", 10, HubFonts.medium)
                color: HubPalette.muted
                HubToolTip {
                    text: header.view.unattributedText
                    shown: unattributedHover.hovered && unattributed.truncated
                }
                HoverHandler { id: unattributedHover }
            }
        }
        RowGap { visible: revisionLine.visible }
        Text {
            id: revisionLine
            Layout.alignment: Qt.AlignRight
            visible: header.view.revisionShown
            text: header.view.revisionText
            textFormat: Text.PlainText
            font: HubFonts.font("monospaced", 9)
            color: HubPalette.muted
            HubToolTip {
                text: header.view.revisionHelp
                shown: revisionHover.hovered
            }
            HoverHandler { id: revisionHover }
        }
    }
    ConnectionLabel {
        objectName: "headerConnection"
        Layout.alignment: Qt.AlignVCenter
        text: header.view.connectionText
        dotColor: header.view.connectionDotColor
    }
    // In the capsule's type beside it: one size for the row's end, where the window's 13 points
    // made "Account" the largest word of the header after the project's name.
    HubButton {
        objectName: "accountButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.rightMargin: 6
        font: HubFonts.font("default", 10, HubFonts.medium)
        text: header.view.accountText
        enabled: header.view.accountEnabled
        onClicked: header.model.actions.signIn()
    }
}
