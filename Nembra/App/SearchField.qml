import QtQuick
import QtQuick.Controls
import Nembra.App

// The room list's search field; every list shares the workspace's one search text.
TextField {
    required property RoomList list
    text: list.search
    placeholderText: list.searchPlaceholder
    Accessible.name: placeholderText
    placeholderTextColor: AppPalette.muted
    color: AppPalette.primaryText
    font.pixelSize: 13
    leftPadding: 28
    implicitHeight: 28
    selectByMouse: true
    onTextEdited: list.search = text
    onAccepted: list.openSoleMatch()
    background: Rectangle {
        radius: 7
        color: AppPalette.surface
        border.color: AppPalette.divider
        Icon { name: "search"; color: AppPalette.muted; size: 13; anchors.verticalCenter: parent.verticalCenter; x: 9 }
    }
}
