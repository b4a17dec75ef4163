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
        // A title is drawn as current while its menu is open or it has the keys, not while the pointer
        // that opened it merely rests there after Escape.
        delegate: MenuBarItem {
            id: barItem
            objectName: "menuBarItem"
            background: Rectangle {
                objectName: "menuBarItemBackground"
                implicitWidth: 40
                implicitHeight: 28
                color: (barItem.menu && barItem.menu.visible) || barItem.visualFocus ? AppPalette.chosen : "transparent"
            }
        }
        Menu {
            id: workspaceMenu
            // Where the keys were before the menu opened: they go back there when it closes, and the menu bar,
            // left without them, no longer shows its title as current.
            property Item returnFocus: null
            title: app.menuTitle
            onAboutToShow: returnFocus = window.activeFocusItem
            onClosed: {
                if (returnFocus)
                    returnFocus.forceActiveFocus()
                else
                    content.forceActiveFocus()
                returnFocus = null
            }
            ShortcutMenuItem { action: assistantAction }
            ShortcutMenuItem { action: teamsAction }
            ShortcutMenuItem { action: workAction }
            MenuSeparator {}
            ShortcutMenuItem { action: refreshAction }
        }
    }

    // A menu item with its shortcut on the right, as desktop menus show them.
    component ShortcutMenuItem: MenuItem {
        id: entry
        contentItem: Item {
            implicitWidth: title.implicitWidth + 28 + keys.implicitWidth
            implicitHeight: Math.max(title.implicitHeight, keys.implicitHeight)
            Text {
                id: title
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                color: AppPalette.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: keys
                objectName: "menuShortcut"
                text: entry.action ? entry.action.shortcut : ""
                textFormat: Text.PlainText
                font.pixelSize: entry.font.pixelSize - 1
                color: AppPalette.muted
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        // The sheets' strip along the window's foot, while it shows.
        anchors.bottomMargin: sheets.item ? sheets.item.reserved : 0
        sourceComponent: app.root.signedIn ? signedIn : signIn
    }
    Component { id: signIn; LoginPage { form: window.app.login } }
    Component { id: signedIn; SignedInLayout { root: window.app.root } }

    // The preview sheet of `Workspace.preview`, one per file.
    Loader {
        id: sheets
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
