import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.ChatImage

// An image message: its picture, or a spinner while it loads, or "查看原图" when there is none; a click
// opens the whole file in the preview. The file name shows under other people's pictures, and under
// the user's own only while there is no picture.
Item {
    id: root
    property alias workspace: picture.workspace
    property alias file: picture.file
    property alias mine: picture.mine
    readonly property int status: picture.status
    objectName: "chatImage"
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: "查看原图 " + picture.fileName

    Column {
        id: column
        spacing: 4

        ChatImagePicture {
            id: picture
            objectName: "chatImagePicture"
            visible: status === ChatImagePicture.Shown
            x: root.mine ? column.width - width : 0
            width: visible ? pictureSize.width : 0
            height: visible ? pictureSize.height : 0
        }
        Item {
            objectName: "chatImageLoading"
            visible: picture.status === ChatImagePicture.Loading
            x: root.mine ? column.width - width : 0
            width: 88
            height: visible ? 66 : 0
            Spinner {
                anchors.centerIn: parent
                width: 22
                height: 22
            }
        }
        Rectangle {
            objectName: "chatImageUnavailable"
            visible: picture.status === ChatImagePicture.Unavailable
            x: root.mine ? column.width - width : 0
            width: label.implicitWidth + 16
            height: visible ? label.implicitHeight + 16 : 0
            radius: 8
            color: AppPalette.canvas
            Row {
                id: label
                x: 8
                y: 8
                spacing: 4
                Icon { name: Symbols.icon("photo"); color: AppPalette.actionPrimary; size: 14; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "查看原图"; textFormat: Text.PlainText; color: AppPalette.actionPrimary; font.pixelSize: 13 }
            }
        }
        Text {
            objectName: "chatImageName"
            visible: !root.mine || picture.status !== ChatImagePicture.Shown
            x: root.mine ? column.width - width : 0
            text: picture.fileName
            textFormat: Text.PlainText
            color: AppPalette.muted
            font.pixelSize: 11
            elide: Text.ElideMiddle
            maximumLineCount: 1
            width: Math.min(implicitWidth, 300)
        }
    }

    HoverHandler { id: hover }
    PlainToolTip { text: picture.fileName + " · 查看原图"; shown: hover.hovered }
    TapHandler { onTapped: picture.open() }
}
