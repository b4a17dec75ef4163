import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The sign-in card: address, account, password and the submit button; always in the light appearance.
Rectangle {
    id: card
    required property LoginForm form
    readonly property color ink: AppPalette.cardInk
    readonly property color muted: AppPalette.cardMuted
    readonly property color canvas: AppPalette.cardCanvas
    implicitWidth: 388
    implicitHeight: column.implicitHeight + 40
    Layout.minimumWidth: 388
    Layout.maximumWidth: 388
    radius: 16
    color: "white"

    // The shadow: black at 22 %, soft, 8 down.
    Repeater {
        model: 6
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -index * 3
            anchors.topMargin: -index * 3 + 8
            anchors.bottomMargin: -index * 3 - 8
            radius: 16 + index * 3
            color: "black"
            opacity: 0.045
        }
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: 348
        spacing: form.blockSpacing

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Text { textFormat: Text.PlainText; text: form.texts.address; color: card.ink; font.pixelSize: 14; font.weight: Font.Medium }
                ToolButton {
                    id: helpButton
                    implicitWidth: 20
                    implicitHeight: 20
                    padding: 0
                    background: null
                    contentItem: Icon { name: "info-circle"; color: card.muted; size: 16 }
                    Accessible.name: form.texts.addressHelp
                    onClicked: addressHelp.open()
                }
            }
            LoginField {
                objectName: "addressField"
                text: form.address
                placeholderText: form.texts.addressPlaceholder
                Accessible.name: form.texts.address
                onTextEdited: form.address = text
                onAccepted: submit.trigger()
            }
            Text {
                textFormat: Text.PlainText
                visible: form.httpNoteShown
                text: form.texts.httpNote
                color: card.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Text { textFormat: Text.PlainText; text: form.texts.account; color: card.ink; font.pixelSize: 14; font.weight: Font.Medium }
            LoginField {
                objectName: "nameField"
                text: form.name
                placeholderText: form.texts.accountPlaceholder
                Accessible.name: form.texts.account
                onTextEdited: form.name = text
                onAccepted: submit.trigger()
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Text { textFormat: Text.PlainText; text: form.texts.password; color: card.ink; font.pixelSize: 14; font.weight: Font.Medium }
            LoginField {
                objectName: "passwordField"
                text: form.password
                echoMode: TextInput.Password
                placeholderText: form.texts.password
                Accessible.name: form.texts.password
                onTextEdited: form.password = text
                onAccepted: submit.trigger()
            }
        }

        Button {
            id: submit
            objectName: "submitButton"
            function trigger() { if (enabled) form.submit() }
            enabled: form.canSubmit
            text: form.submitLabel
            font.pixelSize: 15
            font.weight: Font.Medium
            Layout.fillWidth: true
            Layout.minimumHeight: 46
            onClicked: trigger()
            contentItem: Text {
                textFormat: Text.PlainText
                text: submit.text
                font: submit.font
                color: submit.enabled ? AppPalette.actionPrimaryInk : card.muted
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 10
                color: submit.enabled ? (submit.down ? AppPalette.actionPrimaryPressed : AppPalette.actionPrimary) : card.canvas
            }
        }

        QuietButton {
            objectName: "cancelSignIn"
            visible: form.canCancel
            text: form.texts.cancel
            Layout.alignment: Qt.AlignHCenter
            onClicked: form.cancel()
        }
    }

    AppDialog {
        id: addressHelp
        width: 340
        title: form.texts.addressHelp
        Label {
            textFormat: Text.PlainText
            text: form.texts.addressHelpMessage
            color: AppPalette.primaryText
            wrapMode: Text.Wrap
            width: addressHelp.availableWidth
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            QuietButton {
                text: form.texts.understood
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                onClicked: addressHelp.close()
            }
        }
    }
}
