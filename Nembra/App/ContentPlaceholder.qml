import QtQuick
import QtQuick.Layouts
import Nembra.App

// A centred symbol, title and description where content will be.
Item {
    property string icon
    property string title
    property string description
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        Icon { name: icon; color: AppPalette.muted; size: 40; Layout.alignment: Qt.AlignHCenter }
        Text {
            textFormat: Text.PlainText
            visible: title.length > 0
            text: title
            color: AppPalette.primaryText
            font.pixelSize: 18
            font.weight: Font.Medium
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            visible: description.length > 0
            text: description
            color: AppPalette.muted
            font.pixelSize: 13
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
