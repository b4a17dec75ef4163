import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Voice
import Nembra.VoiceControls

// Restores a missing dashboard login with the account's password. The field is emptied before the
// request leaves; the password goes nowhere else.
ColumnLayout {
    id: form
    required property SpeechSignIn signIn
    width: 272
    spacing: 8

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppPalette.divider }
    Text {
        objectName: "speechSignInUser"
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: form.signIn.user
        elide: Text.ElideMiddle
        maximumLineCount: 1
        color: AppPalette.primaryText
        font.pixelSize: 12
        HoverHandler { id: userHover }
        PlainToolTip { text: form.signIn.controller; shown: userHover.hovered }
    }
    RowLayout {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        enabled: !form.signIn.busy
        TextField {
            id: password
            objectName: "speechPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            placeholderText: "当前账号密码"
            Accessible.name: placeholderText
            font.pixelSize: 12
            onAccepted: if (submit.enabled) submit.clicked()
        }
        PrimaryButton {
            id: submit
            objectName: "speechSignInButton"
            small: true
            text: form.signIn.button
            enabled: password.text.length > 0
            onClicked: {
                const typed = password.text
                password.clear()
                form.signIn.submit(typed)
            }
        }
    }
    Text {
        objectName: "speechSignInProblem"
        visible: form.signIn.problem.length > 0
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 14
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: form.signIn.problem
        wrapMode: Text.Wrap
        color: AppPalette.danger
        font.pixelSize: 12
    }
    Item { visible: form.signIn.problem.length === 0; implicitHeight: 6 }
}
