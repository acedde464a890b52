import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrilo.Ui

// The documents card's content: the working material (research document, changes, live browser,
// build shell). Which panel shows is decided in C++ (`WorkingMaterial.documents`); this file lays
// out the header, the tab strip, the document's name line and the chosen panel.
ColumnLayout {
    id: section
    required property var model
    required property HubViewState viewState

    readonly property documentsPanel view: WorkingMaterial.documents(model.selectedDocumentTab, model.document,
                                                                     model.documentURL, viewState.offscreenExport,
                                                                     model.hasCapturedPDF)

    spacing: 16

    SectionHeader {
        model: section.model
        title: "Documents"
        caption: "WORKING MATERIAL"
        icon: "doc.on.doc"
    }

    DocumentsTabStrip {
        Layout.fillWidth: true
        model: section.model
    }

    RowLayout {
        objectName: "documentNameLine"
        Layout.fillWidth: true
        visible: section.view.nameLineShown
        spacing: 6

        IconImage {
            name: HubIcons.name("doc.text")
            color: HubPalette.muted
            sourceSize: Qt.size(10, 10)
        }
        Text {
            id: documentName
            Layout.fillWidth: true
            text: section.view.fileName
            textFormat: Text.PlainText
            font: HubFonts.font("monospaced", 10)
            color: HubPalette.muted
            elide: Text.ElideMiddle
            maximumLineCount: 1

            HoverHandler { id: nameHover }
            HubToolTip {
                text: section.view.fileName
                shown: nameHover.hovered && documentName.truncated
            }
        }
    }

    // The panel slot; a new tab fades in with the window's standard curve (not under reduced
    // motion, nor off screen, where the duration is 0).
    Loader {
        id: panel
        objectName: "documentsPanel"
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property string kind: section.view.panel
        sourceComponent: kind === "browser" ? browserPanel
                       : kind === "shell" ? shellPanel
                       : kind === "changes" ? changesPanel
                       : kind === "pdf" ? pdfPanel
                       : kind === "capturedPDF" ? capturedPDFPanel
                       : kind === "text" ? textPanel
                       : emptyPanel
        onKindChanged: {
            // A fade cut short (motion turned off on the way) leaves the panel shown, never faint.
            fade.stop()
            opacity = 1
            if (section.viewState.curveMilliseconds > 0)
                fade.start()
        }

        NumberAnimation {
            id: fade
            target: panel
            property: "opacity"
            from: 0
            to: 1
            duration: section.viewState.curveMilliseconds
            easing.type: section.viewState.standardCurve.length > 0 ? Easing.BezierSpline : Easing.Linear
            easing.bezierCurve: section.viewState.standardCurve
        }
    }

    // The panels of the other tabs and the PDF view are loaded when their tab first shows.
    Component {
        id: browserPanel
        LazyItem {
            objectName: "browserPanel"
            file: "material/BrowserPanel.qml"
            properties: ({model: section.model, viewState: section.viewState})
        }
    }
    Component {
        id: shellPanel
        LazyItem {
            objectName: "shellPanel"
            file: "material/BuildShellPanel.qml"
            properties: ({model: section.model, viewState: section.viewState, documents: section.model.documents})
        }
    }
    Component {
        id: changesPanel
        LazyItem {
            objectName: "changesPanel"
            file: "material/ChangesPanel.qml"
            properties: ({model: section.model, viewState: section.viewState})
        }
    }
    Component {
        id: pdfPanel
        LazyItem {
            objectName: "pdfPanel"
            file: "material/NativePDFDocument.qml"
            properties: ({url: Qt.binding(() => section.model.documentURL)})
        }
    }
    Component {
        id: capturedPDFPanel
        CapturedImage {
            objectName: "capturedPDFPanel"
            model: section.model
            source: "pdf"
        }
    }
    // The document as rows (its lines, a long line in pieces): only the rows on screen are laid out,
    // however large the document. It follows the viewport's rules: in the window it scrolls with the
    // indicator always shown and 8 points of room under the last row; off screen it shows its top.
    // A selection stays within one row. (Inside a ListView `section` names the view's own grouping,
    // so the host hands its values in.)
    Component {
        id: textPanel
        Item {
            id: textHost
            objectName: "textPanel"
            readonly property bool offscreen: section.viewState.offscreenExport
            readonly property string document: section.model.document

            ListView {
                id: documentText
                objectName: "documentText"
                anchors.fill: parent
                clip: true
                interactive: !textHost.offscreen
                boundsBehavior: Flickable.StopAtBounds
                // Its current row has no highlight to show: an empty one followed it, and every move of
                // the row animated it, a frame at a time.
                highlightFollowsCurrentItem: false
                reuseItems: true
                // Rows made as they show, as the full views of a text make theirs (FullTextView).
                cacheBuffer: 0
                model: DocumentRows {
                    text: textHost.document
                }
                ScrollBar.vertical: ScrollBar {
                    id: documentBar
                    policy: textHost.offscreen ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
                }
                footer: Item {
                    height: textHost.offscreen ? 0 : 8
                }
                delegate: TextEdit {
                    // The row's roles ("text"), which a TextEdit's own `text` would hide.
                    required property var model
                    // Clear of the scroll bar, which is always shown in the window.
                    width: documentText.width - (textHost.offscreen ? 0 : documentBar.width)
                    text: model.text
                    CopySource.text: model.source
                    textFormat: TextEdit.PlainText
                    font: HubFonts.font("monospaced", 11)
                    color: HubPalette.ink
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                }
            }
        }
    }
    Component {
        id: emptyPanel
        DocumentsEmptyState {
            objectName: "emptyPanel"
            model: section.model
            icon: section.view.icon
            openButtonShown: section.view.openButtonShown
        }
    }
}
