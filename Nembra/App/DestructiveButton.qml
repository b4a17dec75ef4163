import QtQuick
import QtQuick.Controls
import Nembra.App

// The button of an action that cannot be undone, filled in the palette's danger colour.
Button {
    id: control
    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    implicitHeight: 28
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: "white"
        opacity: control.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: AppPalette.danger
        opacity: control.enabled ? (control.down ? 0.8 : 1) : 0.4
    }
}
