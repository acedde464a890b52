import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Tavrilo.Ui

// The landing selector: the first screen, and the one the header's project button returns to.
// Everything it shows and allows is `landingView(...)`, worked out in C++ from the model and the
// repository toggle; this file lays it out and hands every press to `model.actions`. A window too
// short for the column scrolls it; the footer sits at the bottom when there is room.
Item {
    id: selector
    required property var model
    required property HubViewState viewState

    LandingPresenter {
        id: presenter
        // Under the working screen the selector follows nothing and catches up when shown.
        active: selector.visible
        model: selector.model
        showingRepository: selector.viewState.showingRepository
        columnWidth: selector.width
    }
    readonly property landingView view: presenter.view

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        // The gap under the top row gives way first: the column scrolls only once it is down to
        // its least.
        contentHeight: Math.max(height, column.implicitHeight + 128 - (topGap.Layout.preferredHeight
                                                                          - topGap.Layout.minimumHeight))
        // Off screen, scrolling becomes clipping.
        interactive: !selector.viewState.offscreenExport && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown whenever the column goes on below the window, so that what lies below the fold
        // (the status line, the footer) is seen to be there.
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            x: 64
            y: 64
            width: scroller.width - 128
            height: scroller.contentHeight - 128
            spacing: 0

            // 1. The mark and the signed-in capsule, and 95 points under them where the window is
            // high enough; at the smallest window the gap closes up to 40 points before the column
            // has to scroll, so that the footer is not cut by the window's edge.
            RowLayout {
                Layout.fillWidth: true
                HubBrand {}
                Item { Layout.fillWidth: true }
                ConnectionLabel {
                    objectName: "connectionLabel"
                    text: selector.view.connectionText
                    dotColor: selector.view.connectionDotColor
                }
            }
            Item {
                id: topGap
                Layout.fillHeight: true
                Layout.preferredHeight: 95
                Layout.maximumHeight: 95
                Layout.minimumHeight: 40
            }

            // 2–4. Eyebrow, headline, subtitle.
            Text {
                text: qsTr("YOUR APPLICATIONS")
                textFormat: Text.PlainText
                font.family: HubFonts.monospacedFamily
                font.pixelSize: 10
                font.weight: HubFonts.medium
                font.letterSpacing: 2.5
                color: HubPalette.muted
            }
            Text {
                id: headline
                Layout.topMargin: 18
                text: qsTr("Pick up where\nyou left off.")
                textFormat: Text.PlainText
                font.family: HubFonts.serifFamily
                font.pixelSize: 57
                font.weight: HubFonts.regular
                font.letterSpacing: -2
                lineHeightMode: Text.FixedHeight
                lineHeight: headlineMetrics.lineSpacing - 5
                color: HubPalette.ink
                FontMetrics {
                    id: headlineMetrics
                    font: headline.font
                }
            }
            Text {
                Layout.topMargin: 20
                text: qsTr("One workspace for your people, documents, and decisions.")
                textFormat: Text.PlainText
                font: HubFonts.body
                color: HubPalette.muted
            }

            // 5. The project that is configured now, entered as it is.
            AbstractButton {
                id: card
                objectName: "projectCard"
                Layout.topMargin: 42
                Layout.fillWidth: true
                Layout.maximumWidth: 710
                padding: 23
                enabled: selector.view.projectCardEnabled
                opacity: enabled ? 1 : 0.5
                Accessible.role: Accessible.Button
                Accessible.name: selector.view.projectCardAccessibleName
                onClicked: selector.view.projectCardChooses ? selector.model.actions.chooseProject()
                                                             : selector.model.actions.selectExistingProfile()

                background: Rectangle {
                    radius: 18
                    color: card.down ? HubPalette.paper : HubPalette.card
                    border.width: 1
                    border.color: Qt.rgba(HubPalette.line.r, HubPalette.line.g, HubPalette.line.b, 0.7)
                }
                contentItem: RowLayout {
                    spacing: 18
                    Rectangle {
                        implicitWidth: 56
                        implicitHeight: 56
                        radius: 13
                        color: HubPalette.paper
                        IconImage {
                            anchors.centerIn: parent
                            name: HubIcons.name("folder")
                            color: HubPalette.ink
                            sourceSize: Qt.size(25, 25)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            id: projectName
                            objectName: "projectName"
                            Layout.fillWidth: true
                            text: selector.view.projectName
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font: HubFonts.font("default", 17, HubFonts.medium)
                            color: HubPalette.ink
                            HubToolTip {
                                text: selector.view.projectName
                                shown: nameHover.hovered && projectName.truncated
                            }
                            HoverHandler { id: nameHover }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: selector.view.projectDetail
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font: HubFonts.font("default", 11)
                            color: HubPalette.muted
                        }
                    }
                    Text {
                        text: selector.view.projectCardAction
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 12, HubFonts.medium)
                        color: HubPalette.ink
                    }
                    IconImage {
                        name: HubIcons.name("arrow.up.right")
                        color: HubPalette.ink
                        sourceSize: Qt.size(14, 14)
                    }
                }
            }

            // 6. The action row. A long workspace name narrows its menu, never the row past the
            // column.
            RowLayout {
                Layout.topMargin: 22
                // As wide as its items (a row holding an item that fills would fill the column).
                Layout.fillWidth: false
                Layout.maximumWidth: column.width
                spacing: 12

                HubButton {
                    objectName: "signIn"
                    text: selector.view.signInText
                    font: HubFonts.font("default", 11)
                    enabled: selector.view.signInEnabled
                    onClicked: selector.model.actions.signIn()
                }
                // The help says why the chooser is disabled during a run, so it must show on a
                // disabled button: the hover is taken by an enabled item around it.
                Item {
                    implicitWidth: choose.implicitWidth
                    implicitHeight: choose.implicitHeight
                    HubToolTip {
                        text: selector.view.chooseProjectHelp
                        shown: chooseHover.hovered
                    }
                    HoverHandler { id: chooseHover }
                    HubButton {
                        id: choose
                        objectName: "chooseProject"
                        anchors.fill: parent
                        text: qsTr("Choose project folder")
                        font: HubFonts.font("default", 11)
                        enabled: selector.view.chooseProjectEnabled
                        onClicked: selector.model.actions.chooseProject()
                    }
                }
                Text {
                    visible: selector.view.projectLockedShown
                    text: qsTr("Project locked during this run")
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 9)
                    color: HubPalette.muted
                }
                HubButton {
                    objectName: "repositoryToggle"
                    visible: selector.view.repositoryToggleShown
                    text: selector.view.repositoryToggleText
                    font: HubFonts.font("default", 11)
                    enabled: selector.view.repositoryToggleEnabled
                    onClicked: selector.viewState.showingRepository = !selector.viewState.showingRepository
                }
                LandingMenu {
                    objectName: "workspaceMenu"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    visible: selector.view.workspaceMenuShown
                    text: selector.view.workspaceMenuText
                    enabled: selector.view.workspaceMenuEnabled
                    titles: selector.view.workspaceTitles
                    keys: selector.view.workspaceIDs
                    onChosen: key => selector.model.actions.selectWorkspace(key)
                }
                IconImage {
                    name: HubIcons.name("lock.shield")
                    color: HubPalette.muted
                    sourceSize: Qt.size(12, 12)
                }
                Text {
                    objectName: "membership"
                    text: selector.view.membershipText
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 11)
                    color: HubPalette.muted
                }
            }

            // 7. Signed in: who and where, and the recent projects. The line's texts are placed by
            // hand, each as wide as the row gives it: whole while they fit, and where they do not,
            // the widest lose their middles alike and the line's help holds it whole. Placed anew
            // whenever a text changes, as after a workspace switch.
            Item {
                id: identityLine
                objectName: "identityLine"
                visible: selector.view.identityShown
                Layout.topMargin: 14
                Layout.fillWidth: true
                implicitHeight: identityRow.implicitHeight
                Accessible.role: Accessible.StaticText
                Accessible.name: selector.view.identityAccessibleName

                readonly property var details: selector.view.identityDetails
                readonly property var widths: {
                    const wanted = [Math.ceil(identityName.implicitWidth)]
                    for (const detail of [identityRole, identityPlan])
                        if (detail.visible)
                            wanted.push(Math.ceil(detail.implicitWidth))
                    return TextCut.shares(wanted, width - identityRow.spacing * (wanted.length - 1))
                }
                readonly property bool cut: identityName.truncated || identityRole.truncated || identityPlan.truncated

                Row {
                    id: identityRow
                    spacing: 10
                    Text {
                        id: identityName
                        width: identityLine.widths[0]
                        text: selector.view.identityName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: HubFonts.font("default", 11, HubFonts.medium)
                        color: HubPalette.ink
                        Accessible.ignored: true
                    }
                    Text {
                        id: identityRole
                        visible: identityLine.details.length > 0
                        width: visible ? identityLine.widths[1] : 0
                        text: visible ? identityLine.details[0] : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: HubFonts.font("default", 11)
                        color: HubPalette.ink
                        Accessible.ignored: true
                    }
                    Text {
                        id: identityPlan
                        visible: identityLine.details.length > 1
                        width: visible ? identityLine.widths[2] : 0
                        text: visible ? identityLine.details[1] : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: HubFonts.font("default", 11)
                        color: HubPalette.ink
                        Accessible.ignored: true
                    }
                }
                HoverHandler { id: identityHover }
                HubToolTip {
                    text: selector.view.identityHelp
                    shown: identityHover.hovered && identityLine.cut
                }
            }
            LandingMenu {
                objectName: "recentMenu"
                visible: selector.view.recentMenuShown
                Layout.topMargin: 10
                text: selector.view.recentMenuText
                help: selector.view.recentMenuHelp
                enabled: selector.view.recentMenuEnabled
                titles: selector.view.recentTitles
                keys: selector.view.recentDirectories
                onChosen: key => selector.model.actions.selectRecentProject(key)
            }

            // 8. The repository entry, made while it is shown: what it holds is the view state's.
            Loader {
                objectName: "repositoryForm"
                visible: selector.view.repositoryFormShown
                active: selector.view.repositoryFormShown
                enabled: selector.view.repositoryFormEnabled
                Layout.topMargin: 12
                Layout.fillWidth: true
                Layout.maximumWidth: 710
                Component.onCompleted: setSource("RepositoryForm.qml", {
                    model: selector.model,
                    viewState: selector.viewState,
                    buttonText: Qt.binding(() => selector.view.repositoryButtonText)
                })
            }

            // 9. What the last project selection has to say.
            Text {
                objectName: "notice"
                visible: selector.view.noticeShown
                Layout.topMargin: 8
                Layout.fillWidth: true
                Layout.maximumWidth: 710
                text: selector.view.noticeText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: HubFonts.font("default", 10)
                color: HubPalette.muted
            }

            // 10. The status line: selectable, at most three whole lines.
            SelectableLines {
                id: status
                objectName: "statusLine"
                Layout.topMargin: 12
                Layout.fillWidth: true
                Layout.maximumWidth: 710
                fullText: selector.view.statusText
                lineLimit: 3
                statusLine: true
                font: HubFonts.font("default", 11)
                color: selector.view.statusColor
                selectionColor: HubPalette.green
                // The window's status line, read as one.
                Accessible.role: Accessible.StatusBar
                Accessible.name: selector.view.statusAccessibleName
                HubToolTip {
                    text: selector.view.statusText
                    shown: statusHover.hovered && status.cut
                }
                HoverHandler { id: statusHover }
            }

            // Pushes the footer to the bottom; in a short window it keeps it off the status line.
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 12
            }

            // 11. The footer.
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: qsTr("BUILT AROUND YOUR THINKING.")
                    textFormat: Text.PlainText
                    font.family: HubFonts.monospacedFamily
                    font.pixelSize: 9
                    font.letterSpacing: 1.7
                    color: HubPalette.muted
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: selector.view.footerText
                    textFormat: Text.PlainText
                    font: HubFonts.font("monospaced", 9)
                    color: HubPalette.muted
                }
            }
        }

        // The summary layer: over the padded column, taking no clicks; the panel from 1200 points.
        Item {
            width: scroller.contentWidth
            height: scroller.contentHeight
            // Made while it is shown.
            Loader {
                objectName: "selectorSummary"
                visible: selector.view.summaryShown
                active: selector.view.summaryShown
                width: 330
                x: parent.width - 64 - width
                y: 348 - height / 2
                Component.onCompleted: setSource("SelectorSummary.qml", {view: Qt.binding(() => selector.view)})
            }
        }
    }
}
