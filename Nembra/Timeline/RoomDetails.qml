import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.RoomInfo
import Nembra.Timeline

// The room details panel hanging from the header's details button. The timeline owns whether it shows,
// its tab and the jump; the panel lives only while it shows.
Popup {
    id: panel
    required property RoomTimeline timeline
    objectName: "roomDetails"
    width: 334 + leftPadding + rightPadding
    height: 346 + topPadding + bottomPadding
    padding: 12
    // The reminder form's minutes field takes keys only inside a focused popup.
    focus: true
    visible: timeline.members
    onClosed: timeline.members = false
    background: Rectangle { color: AppPalette.surface; border.color: AppPalette.divider; radius: 8 }

    Loader {
        anchors.fill: parent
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
