import QtQuick
import QtQuick.Controls
import Nembra.App

// Steps back through the workspace's navigation history: an icon without chrome, present only while
// there is a step to go back to; Ctrl+[ does the same and nothing without one.
AbstractButton {
    id: control
    // The Workspace.
    required property QtObject workspace
    readonly property bool available: workspace !== null && workspace.canGoBack

    objectName: "returnButton"
    visible: available
    text: "返回"
    Accessible.name: text
    implicitWidth: 28
    implicitHeight: 28
    padding: 6
    hoverEnabled: true
    // Reached by Tab like the header's other buttons; a click leaves the focus where it was.
    focusPolicy: Qt.TabFocus

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: "返回上一页 Ctrl+["

    contentItem: Icon {
        name: Symbols.icon("chevron.left")
        size: 16
        color: control.hovered ? AppPalette.primaryText : AppPalette.muted
    }
    background: Rectangle {
        radius: 6
        color: control.down ? AppPalette.chosen : "transparent"
    }

    onClicked: workspace.goBack()

    Shortcut {
        sequence: "Ctrl+["
        enabled: control.available
        onActivated: control.workspace.goBack()
    }
}
