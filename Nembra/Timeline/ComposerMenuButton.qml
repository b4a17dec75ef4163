import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.Timeline

// An icon-only button of the composer's row that opens its menu above it.
PopupButton {
    id: button
    property string iconName
    property string label
    property string tooltip
    default property alias items: menu.contentData
    readonly property alias menu: menu
    implicitWidth: 26
    implicitHeight: 26
    Accessible.name: label
    popup: menu
    background: Rectangle { radius: 6; color: button.hovered && button.enabled ? AppPalette.chosen : "transparent" }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: Symbols.icon(button.iconName)
            color: button.enabled ? AppPalette.muted : AppPalette.divider
            size: 18
        }
    }
    PlainToolTip { text: button.tooltip; shown: button.hovered && !menu.opened }
    PopoverMenu { id: menu; y: -height - 4; PopupName { popup: menu; name: button.label } }
}
