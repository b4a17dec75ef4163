import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Voice

// The strip that takes the input bar's place while a dictation is under way. It draws the recorder
// and reports the buttons; the composer decides what they do.
Item {
    id: panel
    required property VoiceInput voice
    readonly property string phase: voice ? voice.phase : "idle"
    signal cancelRequested()
    signal stopRequested()
    signal sendRequested()
    signal insertRequested()
    objectName: "voicePanel"
    implicitHeight: Math.max(28, row.implicitHeight)

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 8

        VoiceIconButton {
            objectName: "voiceCancel"
            iconName: Symbols.icon("xmark")
            Accessible.name: "取消语音输入"
            onClicked: panel.cancelRequested()
        }
        Spinner {
            objectName: "voiceBusy"
            visible: panel.phase === "authorizing" || panel.phase === "transcribing"
            implicitWidth: 18
            implicitHeight: 18
        }
        Text {
            objectName: "voiceStatus"
            visible: panel.phase === "authorizing" || panel.phase === "transcribing"
            textFormat: Text.PlainText
            text: panel.phase === "authorizing" ? "准备录音…" : "正在转写…"
            color: AppPalette.primaryText
            font.pixelSize: 16
        }
        // The transcript so far, cut at its start so that the newest words stay in sight.
        Text {
            objectName: "voiceTranscript"
            visible: panel.phase === "recording" || panel.phase === "ready"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            textFormat: Text.PlainText
            text: panel.voice.text.length > 0 ? panel.voice.text : "正在聆听…"
            color: panel.voice.text.length > 0 ? AppPalette.primaryText : AppPalette.muted
            elide: panel.phase === "recording" ? Text.ElideLeft : Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
        }
        Text {
            objectName: "voiceFailure"
            visible: panel.phase === "failed"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            textFormat: Text.PlainText
            text: panel.voice.message
            color: AppPalette.danger
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            HoverHandler { id: failureHover }
            PlainToolTip { text: panel.voice.message; shown: failureHover.hovered }
        }
        Item {
            visible: panel.phase === "authorizing" || panel.phase === "transcribing"
            Layout.fillWidth: true
        }
        Text {
            objectName: "voiceElapsed"
            visible: panel.phase === "recording"
            textFormat: Text.PlainText
            text: panel.voice.elapsed
            color: AppPalette.muted
            font.pixelSize: 12
            // A fixed width, so that the row does not jitter as the digits change.
            Layout.preferredWidth: elapsedWidth.advanceWidth + 2
            horizontalAlignment: Text.AlignRight
            TextMetrics { id: elapsedWidth; text: "00:00"; font.pixelSize: 12 }
        }
        Row {
            objectName: "voiceLevels"
            visible: panel.phase === "recording"
            spacing: 2
            Accessible.ignored: true
            // The bars stay; only their heights follow the levels, which change many times a second.
            Repeater {
                model: panel.voice.levels.length
                Rectangle {
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2
                    height: 3 + 15 * panel.voice.levels[index]
                    radius: 1
                    color: AppPalette.muted
                }
            }
        }
        VoiceIconButton {
            objectName: "voiceStop"
            visible: panel.phase === "recording"
            iconName: Symbols.icon("stop.fill")
            iconSize: 14
            tooltip: "停止录音并编辑"
            Accessible.name: "停止录音并编辑"
            onClicked: panel.stopRequested()
        }
        PrimaryButton {
            objectName: "voiceSend"
            visible: panel.phase === "recording"
            small: true
            text: "发送"
            onClicked: panel.sendRequested()
        }
        Button {
            objectName: "voiceInsert"
            visible: panel.phase === "ready" || (panel.phase === "failed" && panel.voice.canInsert)
            text: panel.phase === "ready" ? "插入草稿" : "保留部分文字"
            font.pixelSize: 13
            onClicked: panel.insertRequested()
        }
    }
}
