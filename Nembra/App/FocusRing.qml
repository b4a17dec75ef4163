import QtQuick
import Nembra.App

// The one focus ring of the window: it rings the control that the keyboard gave the focus to, so that
// Tab and Shift+Tab always show where they are. It is drawn in the layer of that control (the window's
// content or the open popup), above everything there.
Rectangle {
    required property KeyboardFocus keys
    objectName: "focusRing"
    parent: keys.layer
    visible: keys.ringShown
    z: 1000000
    x: keys.ring.x - 3
    y: keys.ring.y - 3
    width: keys.ring.width + 6
    height: keys.ring.height + 6
    radius: keys.ringRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppPalette.actionPrimary
}
