import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// One queued draft: its place in the queue, whether its send failed, the agent of a group run, its text
// and its buttons.
RowLayout {
    id: row
    required property ComposerModel composer
    required property string queuedID
    required property int position
    required property bool failed
    required property string agent
    required property string text
    objectName: "queueRow"
    spacing: 8
    enabled: !composer.busy

    // Digits of one width, so that the positions stand in a column.
    TextMetrics { id: positionWidth; text: "99"; font.pixelSize: 12; font.family: "monospace" }
    Text {
        textFormat: Text.PlainText
        text: row.position
        color: AppPalette.muted
        font.pixelSize: 12
        font.family: "monospace"
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: positionWidth.width
        Layout.alignment: Qt.AlignTop
    }
    Text {
        textFormat: Text.PlainText
        objectName: "queueFailed" + row.position
        visible: row.failed
        text: "未发送"
        color: AppPalette.danger
        font.pixelSize: 12
        Layout.alignment: Qt.AlignTop
    }
    Text {
        textFormat: Text.PlainText
        visible: row.agent.length > 0
        text: row.agent
        color: AppPalette.muted
        font.pixelSize: 11
        Layout.alignment: Qt.AlignTop
    }
    TextEdit {
        objectName: "queueText"
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: row.text
        color: AppPalette.primaryText
        font.pixelSize: 13
        Layout.fillWidth: true
    }
    QuietButton {
        objectName: "queueSend"
        text: row.failed ? "重试" : "提前发送"
        font.pixelSize: 12
        implicitHeight: 24
        onClicked: row.composer.sendQueued(row.queuedID)
        Layout.alignment: Qt.AlignTop
    }
    QuietButton {
        objectName: "queueRemove"
        text: "移除"
        font.pixelSize: 12
        implicitHeight: 24
        onClicked: row.composer.removeQueued(row.queuedID)
        Layout.alignment: Qt.AlignTop
    }
}
