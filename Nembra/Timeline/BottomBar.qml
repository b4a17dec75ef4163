import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.Voice
import Nembra.VoiceControls

// Under the list: the composer's place, or why the room cannot be written in.
Item {
    id: bar
    required property RoomTimeline timeline
    objectName: "bottomBar"
    implicitHeight: notice.visible ? notice.implicitHeight + 24 : 52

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
    // The composer comes with its own work.
    Item {
        objectName: "composerSlot"
        visible: bar.timeline.bottomBar === "composer"
        anchors.fill: parent

        // The room's dictation: its controls sit in the input bar, its strip takes the bar's place.
        Dictation { id: roomDictation; workspace: bar.timeline.workspace; roomId: bar.timeline.roomID }
        Loader {
            active: roomDictation.model !== null
            visible: active && roomDictation.model.voice.phase === "idle"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: VoiceControls { dictation: roomDictation.model }
        }
        Loader {
            active: roomDictation.model !== null
            visible: active && roomDictation.model.voice.phase !== "idle"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 14
            sourceComponent: VoicePanel {
                voice: roomDictation.model.voice
                onCancelRequested: voice.cancel()
                onStopRequested: voice.stop(false)
                onSendRequested: voice.stop(true)
                onInsertRequested: roomDictation.model.accept()
            }
        }
    }
}
