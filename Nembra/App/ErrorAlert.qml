import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The alert of a failed operation; closing it by any means clears the error.
AppDialog {
    id: alert
    objectName: "errorAlert"
    required property RootModel root
    property string button
    width: 380
    visible: root.errorShown
    onClosed: root.dismissError()

    Label {
        text: alert.root.errorText
        textFormat: Text.PlainText
        color: AppPalette.primaryText
        wrapMode: Text.Wrap
        width: alert.availableWidth
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "errorAlertButton"
            text: alert.button
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            onClicked: alert.close()
        }
    }
}
