import QtQuick

// An avatar without its picture yet: the name's initial on a colour of its own.
Rectangle {
    property string initial
    property color tone
    property int size: 34
    width: size
    height: size
    radius: size / 2
    color: tone
    Text {
        anchors.centerIn: parent
        text: parent.initial
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Math.round(parent.size * 0.42)
        font.weight: Font.Medium
    }
}
