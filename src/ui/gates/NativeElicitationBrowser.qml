import QtQuick
import QtWebEngine
import Tavrilo.Ui

// The page of an input request that carries an address: loaded once, when the view is made, and
// stopped when it has not loaded within `loadTimeout` milliseconds (a minute). An agent supplies
// the address, so the page goes only to https pages at the top level: no frames of other pages, no
// new windows, no downloads, no local files. Its profile is its own and off the record.
Item {
    id: root

    required property url url
    // The request's title, which a screen reader reads as the page's name while the page has none.
    property string title
    property alias loadTimeout: deadline.timeout
    readonly property alias view: view

    // The focus given to the page's place goes into the page.
    focus: true
    // The page's own document is read unnamed until it loads a title, if it ever does: the pane
    // around it, and the page's surface where the focus goes, carry the request's.
    Accessible.role: Accessible.Pane
    Accessible.name: title

    WebEngineProfile {
        id: profile
        offTheRecord: true
        onDownloadRequested: download => download.cancel()
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        // The focus that reaches the page goes into it.
        focus: true
        profile: profile
        onNavigationRequested: request => {
            if (!WorkspaceNavigation.allowsInputRequest(request.url, request.isMainFrame))
                request.reject();
        }
        onNewWindowRequested: request => {}
        Component.onCompleted: deadline.load(root.url)
    }

    PageLoadDeadline {
        id: deadline
        view: view
    }

    // Where the focus goes into the page, a screen reader reads the request's title.
    PageName {
        view: view
        name: root.title
    }

    Component.onDestruction: deadline.stop()
}
