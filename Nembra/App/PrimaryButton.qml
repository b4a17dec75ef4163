import QtQuick
import QtQuick.Controls
import Nembra.App

// The primary action button.
Button {
    id: control
    property bool small: false
    property color fill: AppPalette.primaryFill(control.enabled, control.down)
    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: AppPalette.primaryPadding(small)
    rightPadding: AppPalette.primaryPadding(small)
    topPadding: 4
    bottomPadding: 4
    implicitHeight: Math.max(AppPalette.primaryMinimumHeight(small), implicitContentHeight + topPadding + bottomPadding)
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: AppPalette.primaryLabel(control.enabled)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: control.fill
    }
}
