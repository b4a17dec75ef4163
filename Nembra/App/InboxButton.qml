import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The inbox button: the tray of the room list or the bell of the room header, with the number of
// decisions that wait, and the popover listing them with the user's notices.
PopupButton {
    id: button
    required property InboxTray tray
    // Where the popover opens: under the button, aligned to its leading or trailing edge.
    property bool alignTrailing: false
    objectName: "inboxButton"
    implicitHeight: 26
    implicitWidth: content.implicitWidth + 10
    Accessible.name: tray.accessibleName
    popup: popover
    background: null
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4
            Icon { objectName: "inboxSymbol"; name: Symbols.icon(button.tray.symbol); color: AppPalette.muted; size: 16; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "inboxCount"
                visible: button.tray.pendingCount > 0
                text: button.tray.pendingCount
                textFormat: Text.PlainText
                color: AppPalette.pendingTool
                font.pixelSize: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && !popover.opened
    ToolTip.text: tray.help

    Popup {
        id: popover
        objectName: "inboxPopup"
        y: button.height + 4
        x: button.alignTrailing ? button.width - width : 0
        width: 335
        padding: 14
        margins: 8
        background: Rectangle { radius: 10; color: AppPalette.canvas; border.color: AppPalette.divider }
        contentItem: InboxList {
            tray: button.tray
            onPicked: key => {
                popover.close()
                button.tray.select(key)
            }
        }
    }
}
