import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Nembra.App

// The one window: the sign-in page while nobody is signed in, the workspace otherwise.
ApplicationWindow {
    id: window
    objectName: "main"
    required property NembraApp app
    width: 1160
    height: 780
    minimumWidth: 800
    minimumHeight: 540
    visible: true
    title: app.windowTitle
    color: AppPalette.surface
    font.pixelSize: 14

    Action { id: assistantAction; text: app.sectionTitles[0]; shortcut: "Ctrl+1"; onTriggered: app.switchSection(0) }
    Action { id: teamsAction; text: app.sectionTitles[1]; shortcut: "Ctrl+2"; onTriggered: app.switchSection(1) }
    Action { id: workAction; text: app.sectionTitles[2]; shortcut: "Ctrl+3"; onTriggered: app.switchSection(2) }
    Action { id: refreshAction; text: app.refreshTitle; shortcut: "Ctrl+R"; onTriggered: app.refresh() }

    menuBar: MenuBar {
        objectName: "menuBar"
        background: Rectangle {
            implicitHeight: 28
            color: AppPalette.sidebar
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppPalette.divider }
        }
        Menu {
            title: app.menuTitle
            MenuItem { action: assistantAction }
            MenuItem { action: teamsAction }
            MenuItem { action: workAction }
            MenuSeparator {}
            MenuItem { action: refreshAction }
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: app.root.signedIn ? signedIn : signIn
    }
    Component { id: signIn; LoginPage { form: window.app.login } }
    Component { id: signedIn; SignedInLayout { root: window.app.root } }

    // The preview sheet of `Workspace.preview`, one per file.
    Loader {
        anchors.fill: parent
        active: app.root.signedIn
        source: "qrc:/qt/qml/Nembra/Library/PreviewSheet.qml"
        onLoaded: item.workspace = Qt.binding(() => window.app.root.workspace)
    }

    ErrorAlert { root: window.app.root; title: window.app.alertTitle; button: window.app.alertButton }

    KeyboardFocus { id: keyboardFocus; window: window }
    FocusRing { keys: keyboardFocus }

    Component.onCompleted: app.contentShown(window)
}
