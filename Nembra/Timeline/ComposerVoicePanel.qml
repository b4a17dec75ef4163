import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// The least voice panel: it stands in for the input bar while a dictation runs, until the voice
// controls bring their own.
RowLayout {
    id: panel
    required property ComposerModel composer
    objectName: "voicePanel"
    spacing: 8

    Text {
        textFormat: Text.PlainText
        text: panel.composer.voice.phase === ComposerVoice.Failed ? "听写失败" : "正在听写…"
        color: AppPalette.muted
        font.pixelSize: 13
        Layout.fillWidth: true
    }
    QuietButton { text: "取消"; onClicked: panel.composer.voice.cancel() }
    QuietButton {
        visible: panel.composer.voice.phase === ComposerVoice.Recording
        text: "停止录音并编辑"
        onClicked: panel.composer.voice.stop(false)
    }
    PrimaryButton {
        visible: panel.composer.voice.phase === ComposerVoice.Recording
        text: "发送"
        onClicked: panel.composer.voice.stop(true)
    }
    QuietButton {
        visible: panel.composer.voice.phase === ComposerVoice.Failed
        text: "保留部分文字"
        onClicked: panel.composer.acceptVoice()
    }
}
