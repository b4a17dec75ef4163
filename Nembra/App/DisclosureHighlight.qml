import QtQuick
import Nembra.App

// The hover and press highlight of a disclosure button: the primary colour at 0.045 under the pointer,
// 0.09 while pressed. The alpha sits in the colour, so that a focus ring inside stays opaque.
Rectangle {
    property bool hovered
    property bool pressed
    radius: 5
    color: Qt.rgba(AppPalette.primaryText.r, AppPalette.primaryText.g, AppPalette.primaryText.b,
                   pressed ? 0.09 : hovered ? 0.045 : 0)
}
