import QtQuick
import Qt.labs.qmlmodels
import Nembra.Timeline

// The room view's message list alone, with its delegates and without the reader that holds the position:
// the list's own behaviour, top to bottom over the rows or bottom to top over rows in reverse.
ListView {
    required property RoomTimeline timeline
    objectName: "timelineList"
    model: timeline.rows
    reuseItems: true
    cacheBuffer: Math.max(0, height * 1.5)
    boundsBehavior: Flickable.StopAtBounds
    delegate: DelegateChooser {
        role: "kind"
        DelegateChoice { roleValue: TimelineRows.Bubble; BubbleRow {} }
        DelegateChoice { roleValue: TimelineRows.Run; RunRow {} }
    }
}
