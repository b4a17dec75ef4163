import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The row that shows or hides a group's content: a 10-point chevron in a 12-point column, turned while
// open, then the label over the remaining width, at least 30 points high and highlighted under the
// pointer and while pressed. A click, Space, Return or Enter emits `clicked`; the open state belongs to
// the user, who shows the content below. Items declared inside follow the label on its row.
AbstractButton {
    id: control
    property bool expanded: false
    property color labelColor: AppPalette.primaryText
    property int labelWeight: Font.Normal
    default property alias trailing: extras.data

    font.pixelSize: 13
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(30, row.implicitHeight)
    padding: 0
    hoverEnabled: true
    Accessible.name: text
    Accessible.description: expanded ? "已展开" : "已收起"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: DisclosureHighlight {
        hovered: control.hovered
        pressed: control.pressed
    }
    contentItem: RowLayout {
        id: row
        spacing: 6
        Item {
            implicitWidth: 12
            implicitHeight: 12
            Icon {
                objectName: "disclosureChevron"
                anchors.centerIn: parent
                name: "chevron-right"
                color: AppPalette.muted
                size: 10
                rotation: control.expanded ? 90 : 0
            }
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            color: control.labelColor
            font.pixelSize: control.font.pixelSize
            font.weight: control.labelWeight
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Row {
            id: extras
            spacing: 6
            visible: children.length > 0
        }
    }
}
