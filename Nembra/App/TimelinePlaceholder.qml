import QtQuick
import QtQuick.Layouts
import Nembra.App

// Stands where the room's timeline goes: its header with the room's title.
Item {
    property string title
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Text {
            text: title
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 16
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.margins: 16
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
