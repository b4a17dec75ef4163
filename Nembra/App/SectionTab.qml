import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One section tab: symbol, title, the assistant list's chevron and the invitation count or dot.
AbstractButton {
    id: tab
    required property var tab
    property bool narrow: false
    implicitHeight: 36
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: tab.tab.tooltip
    Accessible.name: tab.tab.title
    Accessible.description: tab.tab.accessibleValue
    Accessible.selectable: true
    Accessible.selected: tab.tab.current
    readonly property color ink: tab.tab.current ? AppPalette.primaryText : AppPalette.muted

    background: Rectangle {
        radius: 9
        color: tab.tab.current ? AppPalette.chosen : (tab.hovered ? Qt.rgba(0, 0, 0, 0.03) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 11
        Icon {
            name: tab.tab.icon
            color: tab.ink
            size: 18
            Layout.preferredWidth: 19
            Layout.leftMargin: tab.narrow ? 0 : 10
            Layout.alignment: tab.narrow ? Qt.AlignHCenter : Qt.AlignVCenter

            Rectangle {
                visible: tab.tab.dot
                width: 6
                height: 6
                radius: 3
                color: AppPalette.pendingTool
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -3
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: !tab.narrow
            text: tab.tab.title
            color: tab.ink
            font.pixelSize: 14
            font.weight: tab.tab.current ? Font.Medium : Font.Normal
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Icon {
            visible: tab.tab.chevron.length > 0
            name: tab.tab.chevron
            color: AppPalette.muted
            size: 11
            Layout.rightMargin: 10
        }
        Text {
            textFormat: Text.PlainText
            visible: tab.tab.count.length > 0
            text: tab.tab.count
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.rightMargin: 10
        }
    }
}
