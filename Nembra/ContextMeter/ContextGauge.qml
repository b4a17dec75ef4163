import QtQuick
import QtQuick.Controls
import Nembra.App

// The composer's context gauge: a ring for the leading agent and the panel of every covered agent.
Item {
    id: gauge
    required property QtObject control
    // Whose picture cache the agents' faces use.
    property QtObject workspace: null
    implicitWidth: 26
    implicitHeight: 26

    AbstractButton {
        id: trigger
        objectName: "chat.context"
        anchors.fill: parent
        hoverEnabled: true
        Accessible.name: gauge.control.hint
        onClicked: gauge.control.press()
        background: Item {}
        contentItem: Item {
            UsageRing {
                anchors.centerIn: parent
                width: 19
                height: 19
                fraction: gauge.control.fraction
                band: gauge.control.band
                group: gauge.control.group
            }
        }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: gauge.control.hint
    }

    Popup {
        id: popup
        objectName: "contextPopup"
        PopupName { popup: popup; name: "上下文用量" }
        y: -height - 6
        x: Math.min(0, gauge.width - width)
        padding: 0
        visible: gauge.control.opened
        onClosed: gauge.control.opened = false
        background: Rectangle {
            color: AppPalette.surface
            radius: 10
            border.color: AppPalette.divider
        }
        contentItem: ContextPanel { control: gauge.control; workspace: gauge.workspace }
    }
}
