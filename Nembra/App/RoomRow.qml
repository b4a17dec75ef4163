import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One conversation: avatar, title and time, markers, preview and the unread badge.
AbstractButton {
    id: button
    required property var row
    required property RoomList list
    implicitHeight: 52
    hoverEnabled: true
    onClicked: list.select(row.key)
    Accessible.name: row.title
    Accessible.selectable: true
    Accessible.selected: row.chosen
    // Return and Enter open the room as Space does.
    Keys.onReturnPressed: list.select(row.key)
    Keys.onEnterPressed: list.select(row.key)

    background: Rectangle {
        radius: 10
        color: button.row.chosen ? (button.list.embedded ? AppPalette.surface : AppPalette.chosen)
                                 : (button.hovered ? Qt.rgba(0, 0, 0, 0.025) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 9
        Avatar {
            workspace: button.list.workspace
            name: button.row.avatarName
            pictures: button.row.pictures
            Layout.leftMargin: 9
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.rightMargin: 9
            RowLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    text: button.row.title
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    text: button.row.time
                    color: AppPalette.muted
                    font.pixelSize: 11
                }
            }
            RowLayout {
                spacing: 4
                Layout.fillWidth: true
                Icon { visible: button.row.reminder; name: "bell-fill"; color: AppPalette.muted; size: 12; Accessible.name: button.list.texts.reminder }
                Text { textFormat: Text.PlainText; visible: button.row.mention; text: button.list.texts.mention; color: AppPalette.muted; font.pixelSize: 12 }
                Icon {
                    visible: !button.row.mention && button.row.highlight
                    name: "bell-badge"
                    color: AppPalette.muted
                    size: 12
                    Accessible.name: button.list.texts.highlight
                }
                Text {
                    objectName: "roomPreview"
                    text: button.row.detail
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Rectangle {
                    visible: button.row.badge.length > 0
                    Layout.preferredWidth: Math.max(17, badgeText.implicitWidth + 10)
                    Layout.preferredHeight: 17
                    radius: 8.5
                    color: AppPalette.actionPrimary
                    Accessible.name: button.row.badgeLabel
                    Text {
                        textFormat: Text.PlainText
                        id: badgeText
                        anchors.centerIn: parent
                        text: button.row.badge
                        color: AppPalette.ink
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
