import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// Asks whether to trust a local deployment's root certificate. Return does not accept; Escape cancels.
AppDialog {
    id: sheet
    objectName: "trustSheet"
    required property LoginForm form
    property bool trusted: false
    width: 420
    title: form.trustTitle

    Connections {
        target: sheet.form
        function onTrustChanged() {
            if (sheet.form.trustShown) {
                sheet.trusted = false
                sheet.open()
            }
        }
    }
    onClosed: form.answerTrust(trusted)

    ColumnLayout {
        spacing: 10
        width: sheet.availableWidth
        Label {
            text: form.trustMessage
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextEdit {
            text: form.trustFingerprint
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 12
            color: AppPalette.primaryText
            Layout.preferredWidth: 320
            Layout.topMargin: 4
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "trustButton"
            text: form.texts.trust
            onClicked: { sheet.trusted = true; sheet.close() }
        }
        QuietButton {
            objectName: "cancelTrustButton"
            text: form.texts.cancel
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            onClicked: sheet.close()
        }
    }
}
