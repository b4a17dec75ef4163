import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.VoiceControls

// The popover's choices: on this computer or in the cloud, the language, and why the cloud may not be used.
ColumnLayout {
    id: preferences
    required property VoiceSettings settings
    width: 272
    spacing: 10

    component Option: AbstractButton {
        id: option
        property bool remote
        readonly property bool selected: preferences.settings.cloud === remote
        Layout.fillWidth: true
        implicitHeight: 26
        enabled: !remote || preferences.settings.cloudEnabled
        Accessible.role: Accessible.RadioButton
        Accessible.checked: selected
        contentItem: Text {
            textFormat: Text.PlainText
            text: option.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            color: option.selected ? AppPalette.ink : (option.remote && !preferences.settings.cloudEnabled ? AppPalette.muted : AppPalette.primaryText)
        }
        background: Rectangle { radius: 6; color: option.selected ? AppPalette.actionPrimary : "transparent" }
        onClicked: preferences.settings.cloud = remote
    }

    Item { implicitHeight: 4 }
    Text {
        Layout.leftMargin: 14
        textFormat: Text.PlainText
        text: "语音输入"
        color: AppPalette.primaryText
        font.pixelSize: 13
        font.weight: Font.Medium
    }
    Rectangle {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.fillWidth: true
        implicitHeight: choice.implicitHeight + 4
        radius: 8
        color: AppPalette.canvas
        RowLayout {
            id: choice
            anchors.fill: parent
            anchors.margins: 2
            spacing: 2
            Option { objectName: "voiceLocalOption"; text: "本地 · 免费"; remote: false }
            Option { objectName: "voiceCloudOption"; text: "百炼 · 按量付费"; remote: true }
        }
    }
    Text {
        objectName: "voiceHint"
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: preferences.settings.hint
        wrapMode: Text.Wrap
        color: AppPalette.muted
        font.pixelSize: 12
    }
    ColumnLayout {
        objectName: "voiceUnavailable"
        visible: preferences.settings.unavailable.length > 0
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.fillWidth: true
        spacing: 4
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: preferences.settings.unavailable
            wrapMode: Text.Wrap
            color: AppPalette.danger
            font.pixelSize: 12
        }
        RowLayout {
            spacing: 6
            QuietButton {
                objectName: "voiceUseCloud"
                text: "改用百炼识别中文"
                font.pixelSize: 11
                implicitHeight: 22
                enabled: preferences.settings.cloudEnabled
                onClicked: preferences.settings.cloud = true
            }
            QuietButton {
                objectName: "voiceUseEnglish"
                text: "改用本地英文识别"
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: preferences.settings.language = "en"
            }
        }
    }
    Rectangle {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.fillWidth: true
        implicitHeight: 1
        color: AppPalette.divider
    }
    RowLayout {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Text { textFormat: Text.PlainText; text: "识别语言"; color: AppPalette.primaryText; font.pixelSize: 12 }
        Item { Layout.fillWidth: true }
        ComboBox {
            objectName: "voiceLanguage"
            Accessible.name: "识别语言"
            font.pixelSize: 12
            implicitHeight: 26
            model: preferences.settings.languages
            textRole: "text"
            valueRole: "value"
            currentIndex: preferences.settings.languageIndex
            onActivated: preferences.settings.language = currentValue
        }
    }
    Text {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 14
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: "所有会话共用，每次最多录音 60 秒。"
        wrapMode: Text.Wrap
        color: AppPalette.muted
        font.pixelSize: 11
    }
}
