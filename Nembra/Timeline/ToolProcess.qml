import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// An agent run's process: while it runs, "执行中" (or "停止中") with its stop control; its step count.
RowLayout {
    id: process
    property RoomTimeline timeline
    property string key
    property bool live
    property bool stopping
    property bool stoppable
    property bool expanded
    property int steps
    spacing: 6

    BusyIndicator {
        visible: process.live
        running: visible
        implicitWidth: 14
        implicitHeight: 14
        padding: 0
    }
    Text {
        textFormat: Text.PlainText
        objectName: "processState"
        visible: process.live
        text: process.stopping ? "停止中" : "执行中"
        color: AppPalette.running
        font.pixelSize: 12
    }
    Text {
        textFormat: Text.PlainText
        objectName: "processSteps"
        visible: process.steps > 0
        text: process.steps + " 步"
        color: AppPalette.muted
        font.pixelSize: 12
        TapHandler { onTapped: process.timeline.setExpanded(process.key, !process.expanded) }
    }
    QuietButton {
        objectName: "stopButton"
        visible: process.stoppable
        text: "停止"
        implicitHeight: 22
        font.pixelSize: 12
        onClicked: process.timeline.stop(process.key)
    }
}
