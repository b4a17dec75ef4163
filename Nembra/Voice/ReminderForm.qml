import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.Voice

// An assistant's proactive reminders: the switch and the interval in minutes, saved to the controller.
// The whole form waits while a read or a write runs.
Column {
    id: form
    required property ReminderSettings settings
    objectName: "reminderForm"
    spacing: 7
    enabled: !settings.busy

    Component.onCompleted: settings.appear()
    Component.onDestruction: if (settings) settings.disappear()

    Switch {
        objectName: "reminderSwitch"
        visible: form.settings.loaded
        text: "主动提醒"
        font.pixelSize: 12
        checked: form.settings.enabled
        onToggled: form.settings.enabled = checked
    }
    Row {
        visible: form.settings.loaded
        spacing: 6
        TextField {
            objectName: "reminderMinutes"
            width: 78
            placeholderText: "分钟"
            Accessible.name: placeholderText
            enabled: form.settings.enabled
            text: form.settings.minutes
            onTextEdited: form.settings.minutes = text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "分钟"
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 12
        }
        PrimaryButton {
            objectName: "reminderSave"
            small: true
            text: "保存"
            enabled: form.settings.canSave
            onClicked: form.settings.save()
        }
    }
    Text {
        objectName: "reminderHint"
        visible: form.settings.loaded && !form.settings.canSave
        text: "请输入 0.5 至 525600 分钟"
        textFormat: Text.PlainText
        color: AppPalette.danger
        font.pixelSize: 11
    }
    Row {
        visible: form.settings.busy
        spacing: 6
        Spinner {
            width: 16
            height: 16
        }
        Text {
            text: form.settings.progress
            textFormat: Text.PlainText
            color: AppPalette.muted
            font.pixelSize: 11
        }
    }
    Text {
        objectName: "reminderMessage"
        visible: form.settings.message.length > 0
        width: form.width
        text: form.settings.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppPalette.primaryText
        font.pixelSize: 11
    }
    QuietButton {
        objectName: "reminderReload"
        text: "重新读取提醒设置"
        onClicked: form.settings.reload()
    }
}
