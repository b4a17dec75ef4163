import QtQuick
import Nembra.App

// The picture of a person, an agent or a room: one face filling the square, two or three smaller
// overlapping faces, or the name's initial on a rounded square. Decorative: the name beside it speaks.
Item {
    id: avatar
    // The Workspace whose picture cache the faces use.
    property var workspace: null
    property string name
    // Portrait keys, in drawing order.
    property var pictures: []
    property int size: 34

    readonly property var layout: AvatarLayout.of(name, pictures, size)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        visible: avatar.layout.faces.length === 0
        anchors.fill: parent
        radius: avatar.layout.radius
        color: AppPalette.chosen
        Text {
            anchors.centerIn: parent
            text: avatar.layout.initial
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
    // One face per picture, kept while the count stays: a row's data made afresh (a scroll, a sync)
    // then changes its keys, which are the same, and no face is made again nor asks again.
    Repeater {
        model: avatar.layout.faces.length
        PortraitFace {
            required property int index
            readonly property var modelData: avatar.layout.faces[index]
            workspace: avatar.workspace
            key: modelData.key
            label: modelData.label
            width: modelData.side
            height: modelData.side
            x: (avatar.size - modelData.side) / 2 + modelData.dx
            y: (avatar.size - modelData.side) / 2 + modelData.dy
            radius: modelData.radius
            strokeWidth: modelData.stroke
            strokeColor: AppPalette.surface
            fill: AppPalette.chosen
            textColor: AppPalette.primaryText
        }
    }
}
