import QtQuick
import Nembra.App

// One row of a Markdown document as the file preview shows it: a heading, a line or a bullet in the message
// writer's rich text, selectable, or a small gap for an empty line. Links are only reported.
Item {
    id: row
    property string rich
    property bool spacer
    property int pointSize: 14
    property int level
    // The text item's name, for whoever looks for the line.
    property alias lineName: line.objectName
    signal linkActivated(string link)
    implicitHeight: spacer ? 7 : line.implicitHeight

    TextEdit {
        id: line
        visible: !row.spacer
        width: row.width
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        text: row.rich
        wrapMode: TextEdit.Wrap
        onLinkActivated: (link) => row.linkActivated(link)
        HoverHandler { cursorShape: line.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
        font.pointSize: row.pointSize
        font.weight: row.level > 0 ? Font.Medium : Font.Normal
        color: AppPalette.primaryText
        selectionColor: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.3)
        selectedTextColor: AppPalette.primaryText
    }
}
