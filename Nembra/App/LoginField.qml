import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The input style of the sign-in card.
TextField {
    font.pixelSize: 15
    leftPadding: 12
    rightPadding: 12
    implicitHeight: 44
    implicitWidth: 348
    color: AppPalette.cardInk
    placeholderTextColor: AppPalette.cardPlaceholder
    selectByMouse: true
    Layout.fillWidth: true
    background: Rectangle { radius: 10; color: AppPalette.cardCanvas }
}
