import QtQuick

// One of our line icons, drawn in `color`.
Item {
    property string name
    property color color
    property int size: 16
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        anchors.centerIn: parent
        width: parent.size
        height: parent.size
        sourceSize: Qt.size(parent.size * 2, parent.size * 2)
        source: parent.name.length > 0 ? "image://icon/" + parent.name + "?" + parent.color : ""
        smooth: true
    }
}
