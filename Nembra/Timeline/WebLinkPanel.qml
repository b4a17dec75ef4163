import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// The side panel of a web link from a message: its host and address as plain text, and the way out to
// the system browser. No page is loaded inside the application.
Rectangle {
    id: panel
    required property RoomTimeline timeline
    objectName: "webLinkPanel"
    color: AppPalette.surface
    border.color: AppPalette.divider

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Icon { name: Symbols.icon("globe"); color: AppPalette.muted; size: 16 }
            Text {
                objectName: "webHost"
                text: panel.timeline.webHost
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            HeaderButton {
                objectName: "webClose"
                iconName: Symbols.icon("xmark")
                tooltip: "关闭"
                onClicked: panel.timeline.closeWebLink()
            }
        }
        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        TextEdit {
            objectName: "webAddress"
            text: panel.timeline.webLink
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        Text {
            text: "此网页来自会话成员，应用内不加载网页内容。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        PrimaryButton {
            objectName: "webOpenOutside"
            text: "打开原文"
            onClicked: panel.timeline.openWebLinkOutside()
        }
        Item { Layout.fillHeight: true }
    }
}
