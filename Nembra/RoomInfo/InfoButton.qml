import QtQuick
import Nembra.App

// A plain row whose whole rectangle is clickable; its content is its child.
Item {
    id: button
    default property alias content: holder.data
    signal clicked()

    implicitHeight: holder.childrenRect.height
    Accessible.role: Accessible.Button
    Accessible.onPressAction: button.clicked()

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 5
        color: area.containsMouse ? AppPalette.canvas : "transparent"
    }
    Item {
        id: holder
        anchors.left: parent.left
        anchors.right: parent.right
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
