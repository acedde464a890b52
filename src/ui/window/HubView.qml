import QtQuick
import Tavrilo.Ui
import QtQuick.Controls

// The root view of the workspace window and of the headless frames: the landing selector until a
// project is entered, then the working screen; the view state every section shares; the composer.
Control {
    id: root
    required property var model
    property bool offscreenExport: false
    // One view state per root view: the headless export makes a new root view, and so a fresh
    // state, for every frame.
    readonly property HubViewState viewState: shared

    font: HubFonts.body
    palette.highlight: HubPalette.green
    palette.window: HubPalette.paper
    palette.base: HubPalette.card
    // Texts by colour group: a role set without a group sets the disabled group too, and a disabled
    // control would read exactly like an enabled one.
    palette.active.windowText: HubPalette.ink
    palette.active.text: HubPalette.ink
    palette.active.buttonText: HubPalette.ink
    palette.inactive.windowText: HubPalette.ink
    palette.inactive.text: HubPalette.ink
    palette.inactive.buttonText: HubPalette.ink
    palette.disabled.windowText: HubPalette.muted
    palette.disabled.text: HubPalette.muted
    palette.disabled.buttonText: HubPalette.muted

    HubViewState {
        id: shared
        model: root.model
        offscreenExport: root.offscreenExport
    }

    // Seconds into the screen switch; its progress follows the layout's spring.
    property real profileTime: 1e9
    readonly property real profileProgress: shared.profileProgress(profileTime)
    readonly property bool working: model.selectedProfile
    property bool workingEntered: working
    // A view made on the working screen (a headless frame of it) shows it at once: only a switch
    // made after the view is complete animates.
    property bool complete: false
    Component.onCompleted: complete = true

    NumberAnimation {
        id: profileAnimation
        target: root
        property: "profileTime"
        from: 0
        to: shared.springSeconds
        duration: shared.springSeconds * 1000
    }
    onWorkingChanged: {
        if (working)
            workingEntered = true
        profileAnimation.stop()
        if (complete && shared.springSeconds > 0) {
            profileTime = 0
            profileAnimation.start()
        } else {
            profileTime = 1e9
        }
    }

    background: Rectangle {
        color: HubPalette.paper
    }

    // A screen that is not shown leaves the item tree, so that neither a screen reader nor the Tab
    // key finds anything of it (an invisible item is still read out as one); it keeps its state.
    contentItem: Item {
        id: screens
        LandingSelector {
            id: landing
            objectName: "landingSelector"
            parent: opacity > 0 ? screens : null
            width: screens.width
            height: screens.height
            model: root.model
            viewState: shared
            visible: opacity > 0
            opacity: Math.max(0, Math.min(1, root.working ? 1 - root.profileProgress : root.profileProgress))
        }
        // Made when a project is first entered, then kept (scroll positions and open disclosures
        // stay): the first frame shows the landing selector alone.
        LazyItem {
            id: workingScreen
            objectName: "workingScreen"
            parent: opacity > 0 ? screens : null
            width: screens.width
            height: screens.height
            y: shared.reduceMotion ? 0 : 12 * (1 - opacity)
            active: root.working || root.workingEntered
            file: "working/WorkingScreen.qml"
            properties: ({model: root.model, viewState: shared})
            visible: opacity > 0
            opacity: Math.max(0, Math.min(1, root.working ? root.profileProgress : 1 - root.profileProgress))
        }
    }

    // The keyboard: Return presses, the focus never lost, the ring. Exported frames take no keys.
    KeyboardFocus {
        id: keys
        window: root.offscreenExport ? null : root.Window.window
        screen: root.working ? workingScreen : landing
    }
    FocusRing {
        parent: root.Window.contentItem
        keys: keys
    }

    // What a screen reader is told as it happens, the focus staying where it is: each new sentence
    // of the status line (a failed reply among them) and each gate that arrives. Exported frames
    // tell nothing.
    ScreenReaderNotice {
        id: notice
        objectName: "notice"
        width: 1
        height: 1
        Accessible.role: Accessible.Notification
        Accessible.name: notice.text
    }
    GateNotices {
        model: root.offscreenExport ? null : root.model
        onAnnounced: text => notice.announce(text)
    }

    // Made when first opened.
    LazyPopup {
        wanted: shared.showingComposer
        source: Qt.resolvedUrl("ComposerSheet.qml")
        properties: ({model: root.model, viewState: shared, palette: root.palette})
    }

    // One frame per change where the window draws with the software scene graph.
    SoftwareFrameGuard {}
}
