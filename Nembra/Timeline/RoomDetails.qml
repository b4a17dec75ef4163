import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// The room details panel hanging from the header's details button: its tabs and the way back to the chat.
Popup {
    id: panel
    required property RoomTimeline timeline
    objectName: "roomDetails"
    width: 334
    height: 346
    visible: timeline.members
    onClosed: timeline.members = false
    background: Rectangle { color: AppPalette.surface; border.color: AppPalette.divider; radius: 8 }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            spacing: 6
            Repeater {
                model: ["成员", "任务", "文件", "活动"]
                delegate: QuietButton {
                    required property string modelData
                    text: modelData
                    highlighted: panel.timeline.infoTab === modelData
                    onClicked: panel.timeline.infoTab = modelData
                }
            }
        }
        Item { Layout.fillHeight: true }
        QuietButton {
            objectName: "backToChat"
            text: "返回聊天"
            Layout.alignment: Qt.AlignRight
            onClicked: panel.timeline.members = false
        }
    }
}
