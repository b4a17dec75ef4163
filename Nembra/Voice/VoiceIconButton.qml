import QtQuick
import QtQuick.Controls
import Nembra.App

// A borderless icon button of the voice controls; the whole frame takes the click. It may own a popover.
PopupButton {
    id: button
    property string iconName
    property int iconSize: 16
    property string tooltip
    implicitWidth: 22
    implicitHeight: 24
    padding: 0
    background: Rectangle { radius: 5; color: button.hovered && button.enabled ? AppPalette.chosen : "transparent" }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.enabled ? AppPalette.primaryText : AppPalette.muted
            opacity: button.enabled ? 1 : 0.5
        }
    }
    PlainToolTip {
        text: button.tooltip
        shown: button.hovered && button.tooltip.length > 0 && !(button.popup && button.popup.visible)
    }
}
