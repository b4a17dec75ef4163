import QtQuick
import QtQuick.Controls
import Nembra.App

// A tooltip whose text is never read as markup.
ToolTip {
    id: tip
    delay: 600
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        color: AppPalette.primaryText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    background: Rectangle { color: AppPalette.surface; border.color: AppPalette.divider; radius: 4 }
}
