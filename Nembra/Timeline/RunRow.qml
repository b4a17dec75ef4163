import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// A run the user may still stop that has no message of its own yet.
Item {
    id: row
    readonly property RoomTimeline timeline: ListView.view ? ListView.view.timeline : null
    required property string key
    required property string runName
    required property int topPadding
    objectName: "runRow"
    width: ListView.view ? ListView.view.width : 0
    height: line.implicitHeight + topPadding

    RowLayout {
        id: line
        y: row.topPadding
        x: (row.width - width) / 2
        width: Math.min(row.width - 32, 960)
        Text {
            objectName: "runName"
            visible: row.runName.length > 0
            text: row.runName
            textFormat: Text.PlainText
            color: AppPalette.muted
            font.pixelSize: 12
        }
        ToolProcess {
            timeline: row.timeline
            key: row.key
        }
        Item { Layout.fillWidth: true }
    }
}
