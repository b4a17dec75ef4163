import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// A pending invitation with its accept and decline buttons.
Item {
    id: invitation
    required property var row
    required property RoomList list
    implicitHeight: layout.implicitHeight + 18

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 9
        spacing: 9
        Avatar {
            workspace: invitation.list.workspace
            name: invitation.row.avatarName
            pictures: invitation.row.pictures
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            Text {
                text: invitation.row.title
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                visible: invitation.row.inviter.length > 0
                text: invitation.list.texts.inviter + invitation.row.inviter
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 11
                elide: Text.ElideRight
                Layout.fillWidth: true
                ToolTip.text: invitation.row.inviter
            }
            RowLayout {
                PrimaryButton { small: true; text: invitation.list.texts.accept; onClicked: invitation.list.accept(invitation.row.detail) }
                QuietButton {
                    text: invitation.list.texts.reject
                    onClicked: invitation.list.reject(invitation.row.detail)
                }
            }
        }
    }
}
