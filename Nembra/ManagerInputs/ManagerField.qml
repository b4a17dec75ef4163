import QtQuick
import QtQuick.Controls
import Nembra.App

// The manager tools' filled input field. Server text never becomes markup in it.
TextField {
    id: field
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    implicitHeight: Math.max(34, contentHeight + topPadding + bottomPadding)
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 13
    color: AppPalette.primaryText
    placeholderTextColor: AppPalette.muted
    selectByMouse: true
    background: Rectangle { radius: 8; color: AppPalette.canvas }
}
