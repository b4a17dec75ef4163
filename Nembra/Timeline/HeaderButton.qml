import QtQuick
import QtQuick.Controls
import Nembra.App

// An icon-only button of the room header, named by its tooltip, owning the popup it may open.
PopupButton {
    id: button
    property string iconName
    property string tooltip
    property bool badge: false
    implicitWidth: 28
    implicitHeight: 28
    Accessible.name: tooltip
    background: Rectangle { radius: 6; color: button.hovered ? AppPalette.chosen : "transparent" }
    contentItem: Item {
        Icon { anchors.centerIn: parent; name: button.iconName; color: AppPalette.muted; size: 18 }
        Rectangle {
            objectName: "badge"
            visible: button.badge
            width: 6
            height: 6
            radius: 3
            color: AppPalette.danger
            x: parent.width / 2 + 9 - 3 + 3
            y: parent.height / 2 - 9 - 2
        }
    }
    PlainToolTip { text: button.tooltip; shown: button.hovered && button.tooltip.length > 0 }
}
