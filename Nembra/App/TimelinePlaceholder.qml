import QtQuick
import QtQuick.Layouts
import Nembra.App

// Stands where the room's timeline goes: its header with the room's title.
Item {
    id: placeholder
    property string title
    required property QtObject workspace
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.margins: 16
            ReturnButton { workspace: placeholder.workspace }
            Text {
                text: placeholder.title
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 16
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        ContentPlaceholder {
            icon: "conversations"
            title: ""
            description: ""
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
