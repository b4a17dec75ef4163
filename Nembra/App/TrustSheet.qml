import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// Asks whether to trust a local deployment's root certificate. Return does not accept; Escape cancels.
Dialog {
    id: sheet
    objectName: "trustSheet"
    required property LoginForm form
    property bool trusted: false
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 400
    closePolicy: Popup.CloseOnEscape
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
        Label { text: form.trustMessage; textFormat: Text.PlainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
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
        Button {
            objectName: "cancelTrustButton"
            text: form.texts.cancel
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            onClicked: sheet.close()
        }
    }
}
