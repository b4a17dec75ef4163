import QtQuick
import Nembra.Timeline
import Nembra.ToolStep

// The run block of a row, kept by the room view under the row's key.
RunProcessView {
    property RoomTimeline timeline
    property string key
    process: timeline && key.length > 0 ? timeline.process(key) : null
}
