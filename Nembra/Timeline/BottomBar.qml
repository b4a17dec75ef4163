import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// Under the list: the composer's place, or why the room cannot be written in.
Item {
    id: bar
    required property RoomTimeline timeline
    objectName: "bottomBar"
    // The voice controls, for the composer's slot.
    property Component voiceControls
    implicitHeight: notice.visible ? notice.implicitHeight + 24
                    : composerSlot.visible && composerView.item ? composerView.item.implicitHeight : 52

    Text {
        textFormat: Text.PlainText
        id: notice
        objectName: "bottomNotice"
        visible: bar.timeline.bottomBar === "archived" || bar.timeline.bottomBar === "readOnly"
        anchors.fill: parent
        anchors.margins: 12
        text: bar.timeline.bottomText
        color: AppPalette.muted
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
    }
    Item {
        id: composerSlot
        objectName: "composerSlot"
        visible: bar.timeline.bottomBar === "composer"
        anchors.fill: parent
        // Made afresh with each composer, so that nothing of one thread's editor stays for the next.
        Loader {
            id: composerView
            anchors.fill: parent
            active: composerSlot.visible && bar.timeline.composer !== null
            sourceComponent: Composer {
                composer: bar.timeline.composer
                voiceControls: bar.voiceControls
                onSendScroll: bar.timeline.atEdge = true
            }
        }
    }
}
