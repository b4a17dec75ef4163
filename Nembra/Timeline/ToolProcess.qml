import QtQuick
import Nembra.Timeline
import Nembra.ToolStep

// The run block of a row, kept by the room view under the row's key. Made only for a row that has one:
// most rows have none, and the block is one of the largest parts of a row to make.
Loader {
    id: block
    property RoomTimeline timeline
    property string key
    active: block.timeline !== null && block.key.length > 0
    sourceComponent: RunProcessView {
        process: block.timeline && block.key.length > 0 ? block.timeline.process(block.key) : null
    }
}
