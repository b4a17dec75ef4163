import QtQuick
import Nembra.App

// The manager tools' bordered panel. It adds no padding; its hairline is drawn over the content and
// takes no input, so nothing under it stops working.
Rectangle {
    id: panel
    radius: 12
    color: AppPalette.surface

    Rectangle {
        z: 1
        anchors.fill: parent
        radius: panel.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(AppPalette.primaryText.r, AppPalette.primaryText.g, AppPalette.primaryText.b, 0.1)
        antialiasing: true
        enabled: false
    }
}
