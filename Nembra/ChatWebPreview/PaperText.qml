import QtQuick
import QtQuick.Layouts
import Nembra.App

// One selectable row of the paper card, always plain text: titles and abstracts come from the web.
TextEdit {
    property bool caption: false
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: caption ? AppPalette.muted : AppPalette.primaryText
    font.pixelSize: caption ? 12 : 14
    Layout.fillWidth: true
}
