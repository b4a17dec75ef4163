import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.Timeline

// A menu item whose title is never read as markup: member names come from the server. A hidden item
// takes no room in its menu.
MenuItem {
    id: item
    height: visible ? implicitHeight : 0
    contentItem: Text {
        textFormat: Text.PlainText
        text: item.text
        font.pixelSize: 13
        color: item.enabled ? AppPalette.primaryText : AppPalette.muted
        elide: Text.ElideRight
        leftPadding: 4
        verticalAlignment: Text.AlignVCenter
    }
}
