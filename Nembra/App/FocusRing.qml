import QtQuick
import Nembra.App

// The ring around a control's background while the control has the keyboard's focus, so that Tab
// and Shift+Tab always show where they are. Placed inside the background it rings.
Rectangle {
    required property Item target
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: (parent && parent.radius !== undefined ? parent.radius : 0) + 3
    color: "transparent"
    border.width: 2
    border.color: AppPalette.actionPrimary
    visible: target.visualFocus
}
