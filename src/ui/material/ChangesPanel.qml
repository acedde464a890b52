import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Tavrilo.Ui

// The project's working-tree changes: the changed files, and for the selected one the declarations
// its syntax tree shows changed and its unified diff. Every read replaces all of it; a read starts
// when the panel is shown, on "Refresh" and on a row (the model drops one asked for during a read).
ColumnLayout {
    id: panel
    required property var model
    required property HubViewState viewState

    readonly property changesPanel view: WorkingMaterial.changes(model.changesLoading, model.changeFiles.count,
                                                                 model.selectedChangePath, model.selectedChangeDiff,
                                                                 model.selectedChangeAST)
    readonly property bool offscreen: viewState.offscreenExport

    Component.onCompleted: model.actions.refreshChanges(model.selectedChangePath)

    RowLayout {
        Layout.fillWidth: true
        Text {
            id: changesTitle
            objectName: "changesTitle"
            Layout.fillWidth: true
            text: panel.view.title
            textFormat: Text.PlainText
            font: HubFonts.font("default", 11, HubFonts.medium)
            color: HubPalette.ink
            elide: Text.ElideMiddle
            maximumLineCount: 1
            HoverHandler { id: titleHover }
            HubToolTip {
                text: panel.view.title
                shown: titleHover.hovered && changesTitle.truncated
            }
        }
        HubButton {
            objectName: "refreshChanges"
            text: qsTr("Refresh")
            enabled: !panel.model.changesLoading
            onClicked: panel.model.actions.refreshChanges(panel.model.selectedChangePath)
        }
    }
    Text {
        objectName: "changesError"
        Layout.fillWidth: true
        visible: panel.model.changesError.length > 0
        text: panel.model.changesError
        textFormat: Text.PlainText
        font: HubFonts.font("default", 10)
        color: HubPalette.muted
        wrapMode: Text.Wrap
    }
    // A spinner of a small control's size: the style's padding would leave a 16-point indicator a
    // dot of 4 points.
    BusyIndicator {
        objectName: "changesProgress"
        visible: panel.view.progressShown
        running: visible
        padding: 0
        implicitWidth: 20
        implicitHeight: 20
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 12

        ListView {
            id: files
            objectName: "changeFiles"
            Layout.preferredWidth: 170
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: panel.model.changeFiles
            interactive: !panel.offscreen
            boundsBehavior: Flickable.StopAtBounds
            // Its current row has no highlight to show: an empty one followed it, and every move of
            // the row animated it, a frame at a time.
            highlightFollowsCurrentItem: false
            ScrollBar.vertical: ScrollBar {
                id: listBar
                policy: panel.offscreen ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
            }
            header: Item {
                width: files.width
                height: empty.visible ? empty.implicitHeight + 8 : 0
                Text {
                    id: empty
                    width: parent.width
                    visible: panel.view.emptyListShown
                    text: qsTr("No working-tree changes reported.")
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 11)
                    color: HubPalette.muted
                    wrapMode: Text.Wrap
                }
            }
            footer: Item {
                width: files.width
                height: truncated.visible ? truncated.implicitHeight + 8 + (panel.offscreen ? 0 : 8) : 0
                Text {
                    id: truncated
                    y: 8
                    width: parent.width
                    visible: panel.model.changesTruncated
                    text: qsTr("First 200 changed files shown.")
                    textFormat: Text.PlainText
                    font: HubFonts.font("default", 10)
                    color: HubPalette.muted
                    wrapMode: Text.Wrap
                }
            }
            delegate: AbstractButton {
                id: row
                required property string path
                required property string status
                readonly property color tint: path === panel.model.selectedChangePath ? HubPalette.green
                                                                                       : HubPalette.ink
                objectName: "changeFile:" + path
                // Clear of the always-shown scroll bar, which would lie over the ends of the paths.
                width: files.width - (panel.offscreen ? 0 : listBar.width + 2)
                Accessible.name: status + " " + path
                onClicked: panel.model.actions.refreshChanges(path)
                contentItem: RowLayout {
                    Text {
                        Layout.alignment: Qt.AlignTop
                        text: DisplayText.name(row.status)
                        textFormat: Text.PlainText
                        font: HubFonts.font("monospaced", 10)
                        color: row.tint
                    }
                    Text {
                        id: pathText
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        text: TextCut.middle(DisplayText.name(row.path), font, width, 2)
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 10)
                        color: row.tint
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        HoverHandler { id: pathHover }
                        HubToolTip {
                            text: DisplayText.name(row.path)
                            shown: pathHover.hovered && pathText.text !== text
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: HubPalette.line
        }

        // The selected file's detail: the syntax tree's part, then the diff as rows (its lines, a long
        // line in pieces, as a research document shows them), then what is said of the diff. Only
        // the rows on screen are laid out: a minified file's line of a hundred thousand characters
        // is some fifty rows, not one field laid out whole on every frame and scroll step. On screen
        // the vertical bar is always shown and the horizontal one while something is wider than the
        // view, each in a strip of its own, with 8 points under the last row;
        // off screen there are no bars and the top is shown, cut at the edge as a research
        // document's rows are (a row of many lines is no line to keep whole).
        Item {
            id: detailClip
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ListView {
                id: detail
                objectName: "changeDiff"
                // The diff the rows show, whole.
                readonly property string text: panel.view.diff
                anchors.fill: parent
                anchors.rightMargin: panel.offscreen ? 0 : detailBar.width
                anchors.bottomMargin: detailWideBar.shown ? detailWideBar.height : 0
                clip: true
                interactive: !panel.offscreen
                boundsBehavior: Flickable.StopAtBounds
                // Its current row has no highlight to show: an empty one followed it, and every move of
                // the row animated it, a frame at a time.
                highlightFollowsCurrentItem: false
                // Wider only where the syntax tree's outline is: the rows wrap at the view's width.
                contentWidth: Math.max(width, headerItem ? headerItem.implicitWidth : 0)
                flickableDirection: Flickable.HorizontalAndVerticalFlick
                reuseItems: true
                // Rows made as they show, as the full views of a text make theirs (FullTextView).
                cacheBuffer: 0
                model: DocumentRows {
                    id: diffRows
                    text: panel.view.diff
                }
                // A view keeps its first row in place when its header grows, and the header's top
                // would go out of sight above: a view at its top stays at its top.
                property bool atTop: true
                onContentYChanged: atTop = contentY <= originY + 0.5
                onOriginYChanged: {
                    if (atTop)
                        contentY = originY;
                }
                ScrollBar.vertical: ScrollBar {
                    id: detailBar
                    parent: detailClip
                    x: detailClip.width - width
                    y: 0
                    height: detail.height
                    policy: panel.offscreen ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn
                }
                ScrollBar.horizontal: ScrollBar {
                    id: detailWideBar
                    // Only while something is wider than the view (the rows wrap): a bar with
                    // nothing to scroll would take a strip of the detail.
                    readonly property bool shown: !panel.offscreen && detail.contentWidth > detail.width + 0.5
                    parent: detailClip
                    x: 0
                    y: detailClip.height - height
                    width: detail.width
                    policy: shown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                header: ColumnLayout {
                    objectName: "changeDetail"
                    spacing: 10
                    width: implicitWidth

                    Text {
                        visible: panel.view.astHeading.length > 0
                        text: panel.view.astHeading
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 11, HubFonts.semibold)
                        color: HubPalette.ink
                    }
                    Text {
                        visible: panel.view.astScope.length > 0
                        text: panel.view.astScope
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 9)
                        color: HubPalette.muted
                    }
                    // One column as wide as the detail's area: a row longer than that ends in an
                    // ellipsis and shows itself whole in its tooltip. (A column sized by its rows took
                    // the width of the rows built first, and cut a longer one later with no sign.)
                    TreeView {
                        id: outline
                        objectName: "astOutline"
                        visible: panel.view.outlineShown
                        Layout.preferredWidth: detail.width
                        Layout.preferredHeight: contentHeight
                        interactive: false
                        clip: true
                        columnWidthProvider: column => outline.width
                        onWidthChanged: forceLayout()
                        model: ASTOutlineModel {
                            nodes: panel.view.outline
                        }
                        delegate: TreeViewDelegate {
                            id: node
                            required property string label
                            implicitHeight: 18
                            background: null
                            contentItem: Text {
                                objectName: "astNode"
                                text: node.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: HubFonts.font("monospaced", 10)
                                color: HubPalette.ink
                                HoverHandler { id: nodeHover }
                                HubToolTip {
                                    text: node.label
                                    shown: nodeHover.hovered && parent.truncated
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "astNote"
                        visible: panel.view.astNote.length > 0
                        text: panel.view.astNote
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 10)
                        color: HubPalette.muted
                    }
                    // The column's spacing above the first row of the diff.
                    Item {
                        visible: detail.count > 0
                        implicitHeight: 0
                    }
                }
                // Rows for the eye and the pointer; the keys and a screen reader read the diff whole,
                // through the reader over them.
                delegate: TextEdit {
                    // The row's roles ("text"), which a TextEdit's own `text` would hide.
                    required property var model
                    required property int index
                    width: detail.width
                    text: model.text
                    CopySource.text: model.source
                    textFormat: TextEdit.PlainText
                    font: HubFonts.font("monospaced", 10)
                    color: HubPalette.ink
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    // Not read row by row: the reader is the diff's one element.
                    Accessible.ignored: true
                    // The line the reader's caret is on.
                    Rectangle {
                        z: -1
                        anchors.fill: parent
                        visible: reader.activeFocus && index >= reader.firstRow && index <= reader.lastRow
                        color: HubPalette.green
                        opacity: 0.12
                    }
                }
                footer: Column {
                    width: detail.width
                    // The column's spacing, where something stands above.
                    topPadding: (diffCut.visible || diffPlaceholder.visible) &&
                                (detail.count > 0 || (detail.headerItem && detail.headerItem.implicitHeight > 0)) ? 10 : 0
                    bottomPadding: panel.offscreen ? 0 : 8
                    spacing: 10
                    Text {
                        id: diffCut
                        objectName: "diffCutNote"
                        width: parent.width
                        visible: panel.view.diffCutNote.length > 0
                        text: panel.view.diffCutNote
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 10)
                        color: HubPalette.muted
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: diffPlaceholder
                        objectName: "diffPlaceholder"
                        width: parent.width
                        visible: panel.view.diffPlaceholder.length > 0
                        text: panel.view.diffPlaceholder
                        textFormat: Text.PlainText
                        font: HubFonts.font("default", 11)
                        color: HubPalette.muted
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The diff as one text for the keys and a screen reader, over the rows it moves through.
            DiffReader {
                id: reader
                objectName: "diffReader"
                anchors.fill: detail
                visible: panel.view.diff.length > 0 && !panel.offscreen
                activeFocusOnTab: true
                diff: panel.view.diff
                path: panel.model.selectedChangePath ?? ""
                rows: diffRows
                pageLines: Math.max(1, Math.floor(height / diffLine.lineSpacing))
                // In the accessibility tree, as the element the reader registers for itself.
                Accessible.name: title
                onFirstRowChanged: if (activeFocus && firstRow >= 0) detail.positionViewAtIndex(firstRow, ListView.Contain)
                onActiveFocusChanged: if (activeFocus && firstRow >= 0) detail.positionViewAtIndex(firstRow, ListView.Contain)
                FontMetrics {
                    id: diffLine
                    font: HubFonts.font("monospaced", 10)
                }
            }
        }
    }
}
