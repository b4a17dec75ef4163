import QtQuick
import QtQuick.Layouts
import Nembra.App

// The header of a subagent in a run's step list: its robot, name, task and status, and the chevron that
// opens its steps below it.
Item {
    id: header
    property string name
    property string task
    property string status
    property int avatar: 1
    property bool open
    signal toggled()

    implicitHeight: 26 + (open ? 4 : 0)
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: open ? "已展开" : "已折叠"
    activeFocusOnTab: true
    Keys.onReturnPressed: header.toggled()

    RowLayout {
        id: line
        width: parent.width - 6
        height: 26
        spacing: 5
        Image {
            objectName: "robot"
            source: "qrc:/qt/qml/Nembra/SubagentDisclosure/Resources/childbot-" + header.avatar + ".svg"
            sourceSize: Qt.size(36, 36)
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Accessible.ignored: true
        }
        Text {
            objectName: "subagentName"
            text: header.name
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: AppPalette.primaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.maximumWidth: 120
        }
        Text {
            objectName: "subagentTask"
            text: header.task
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: AppPalette.muted
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Text {
            objectName: "subagentStatus"
            text: header.status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: header.status === "失败" ? AppPalette.danger : header.status === "已完成" ? AppPalette.success : AppPalette.muted
        }
        Icon {
            name: header.open ? "chevron-down" : "chevron-right"
            color: AppPalette.muted
            size: 10
        }
    }
    TapHandler { onTapped: header.toggled() }
}
