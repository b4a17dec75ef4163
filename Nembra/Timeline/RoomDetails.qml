import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.RoomInfo
import Nembra.Timeline

// The room details panel hanging from the header's details button. The timeline owns whether it shows,
// its tab and the jump; the panel lives only while it shows.
Popover {
    id: panel
    required property RoomTimeline timeline
    objectName: "roomDetails"
    visible: timeline.members
    onClosed: timeline.members = false

    Loader {
        Layout.preferredWidth: 334
        // No higher than the room the popover found: the panel's own lists scroll.
        Layout.preferredHeight: Math.min(item ? item.implicitHeight : 346, panel.room - panel.topPadding - panel.bottomPadding)
        active: panel.visible
        sourceComponent: RoomInfo {
            workspace: panel.timeline.workspace
            roomId: panel.timeline.roomID
            tab: panel.timeline.infoTab
            onTabChosen: chosen => panel.timeline.infoTab = chosen
            onCloseRequested: panel.timeline.members = false
            onJumpRequested: message => panel.timeline.jumpTo(message)
        }
    }
}
