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

    PopupButton {
        id: trigger
        objectName: "chat.context"
        anchors.fill: parent
        padding: 0
        hoverEnabled: true
        Accessible.name: gauge.control.hint
        popup: popover
        toggles: false
        // Opening asks the control, which reads every agent's usage afresh.
        onOpenRequested: gauge.control.press()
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
        PlainToolTip { text: gauge.control.hint; shown: trigger.hovered && !popover.visible }

        Popover {
            id: popover
            objectName: "contextPopup"
            PopupName { popup: popover; name: "上下文用量" }
            prefersBelow: false
            gap: 6
            x: Math.min(0, trigger.width - width)
            padding: 0
            visible: gauge.control.opened
            onClosed: gauge.control.opened = false
            ContextPanel { control: gauge.control; workspace: gauge.workspace }
        }
    }
}
