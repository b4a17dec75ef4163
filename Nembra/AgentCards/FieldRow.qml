import QtQuick
import QtQuick.Layouts
import Nembra.App

// One labelled value of an approval: the label in a fixed column, the value as the agent sent it.
RowLayout {
    property string label
    property string value
    property bool expanded
    spacing: 8
    Text {
        text: parent.label
        textFormat: Text.PlainText
        color: AppPalette.muted
        font.pixelSize: 13
        Layout.preferredWidth: 54
        Layout.alignment: Qt.AlignTop
    }
    TextEdit {
        text: parent.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: AppPalette.primaryText
        font.pixelSize: 13
        font.family: parent.label === "命令" ? "monospace" : Qt.application.font.family
        clip: true
        Layout.fillWidth: true
        Layout.maximumHeight: parent.expanded ? -1 : (parent.label === "命令" ? 2 : 1) * (font.pixelSize + 6)
    }
}
