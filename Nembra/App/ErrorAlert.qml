import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The alert of a failed operation; closing it by any means clears the error.
Dialog {
    id: alert
    objectName: "errorAlert"
    required property RootModel root
    property string button
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 380
    closePolicy: Popup.CloseOnEscape
    visible: root.errorShown
    onClosed: root.dismissError()

    Label {
        text: alert.root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        width: alert.availableWidth
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "errorAlertButton"
            text: alert.button
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            onClicked: alert.close()
        }
    }
}
