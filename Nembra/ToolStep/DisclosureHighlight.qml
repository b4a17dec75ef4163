import QtQuick
import Nembra.App

// The hover and press highlight of a disclosure button: the primary colour at 0.045 under the pointer,
// 0.09 while pressed.
Rectangle {
    property bool hovered
    property bool pressed
    radius: 5
    color: AppPalette.primaryText
    opacity: pressed ? 0.09 : hovered ? 0.045 : 0
}
