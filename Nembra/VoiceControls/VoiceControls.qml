import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Voice
import Nembra.VoiceControls

// The composer's voice controls: the settings chevron with its popover, and the microphone.
Row {
    id: controls
    required property VoiceSettings settings
    objectName: "voiceControls"
    spacing: 2

    VoiceIconButton {
        id: chevron
        objectName: "voiceSettingsButton"
        implicitWidth: 20
        iconName: Symbols.icon("chevron.down")
        iconSize: 12
        tooltip: "切换识别方式和语言"
        Accessible.name: "语音识别设置"
        Accessible.description: controls.settings.accessibleValue
        popup: popover
        toggles: false
        onOpenRequested: controls.settings.openSettings()

        Popover {
            id: popover
            objectName: "voicePopover"
            PopupName { popup: popover; name: "语音识别设置" }
            prefersBelow: false
            gap: 6
            // Its right edge over the microphone's; kept inside the window.
            x: chevron.width + 24 - width
            padding: 0
            visible: controls.settings.showing
            onClosed: controls.settings.showing = false
            VoicePreferences { settings: controls.settings }
            Loader {
                objectName: "speechSignInSlot"
                active: controls.settings.signInMode === "form" && controls.settings.signIn !== null
                sourceComponent: SpeechSignInForm { signIn: controls.settings.signIn }
            }
            Text {
                objectName: "speechSameAddress"
                visible: controls.settings.signInMode === "address"
                Layout.preferredWidth: 272
                leftPadding: 14
                rightPadding: 14
                bottomPadding: 12
                textFormat: Text.PlainText
                text: "请使用同一工作区的统一登录地址。"
                wrapMode: Text.Wrap
                color: AppPalette.muted
                font.pixelSize: 11
            }
        }
    }
    VoiceIconButton {
        objectName: "voiceMicrophone"
        iconName: Symbols.icon("mic")
        tooltip: controls.settings.microphoneTip
        Accessible.name: "语音输入"
        onClicked: controls.settings.startRecording()
    }
}
