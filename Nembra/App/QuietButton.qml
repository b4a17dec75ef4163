import QtQuick
import QtQuick.Controls
import Nembra.App

// The plain secondary button beside a primary one.
Button {
    id: control
    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitHeight: 28
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        // A disabled button reads as one: muted, not as a live button.
        color: control.enabled ? AppPalette.primaryText : AppPalette.muted
        opacity: control.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: control.down ? AppPalette.chosen : AppPalette.surface
        border.color: AppPalette.divider
    }
}
