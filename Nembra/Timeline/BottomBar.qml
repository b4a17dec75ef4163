import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Library
import Nembra.Timeline
import Nembra.Voice
import Nembra.VoiceControls

// Under the list: the composer's place, or why the room cannot be written in.
Item {
    id: bar
    required property RoomTimeline timeline
    objectName: "bottomBar"
    // The dictation's controls, in the composer's slot; none until the room's dictation exists.
    property Component voiceControls: roomDictation.model !== null ? dictationControls : null
    Component {
        id: dictationControls
        VoiceControls { dictation: roomDictation.model }
    }
    // The file library's chooser, in the composer's "我的文件" sheet.
    property Component libraryChooser: Component { LibraryPage { workspace: bar.timeline.workspace; page: "chooser" } }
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

        // The room's dictation: its controls sit in the composer's slot, its strip takes the composer's place.
        Dictation { id: roomDictation; workspace: bar.timeline.workspace; roomId: bar.timeline.roomID }
        readonly property bool dictating: roomDictation.model !== null && roomDictation.model.voice.phase !== "idle"
        // Made afresh with each composer, so that nothing of one thread's editor stays for the next.
        Loader {
            id: composerView
            anchors.fill: parent
            active: composerSlot.visible && bar.timeline.composer !== null
            visible: !composerSlot.dictating
            sourceComponent: Composer {
                composer: bar.timeline.composer
                voiceControls: bar.voiceControls
                libraryChooser: bar.libraryChooser
                onSendScroll: bar.timeline.jumpTo("end")
            }
        }
        Loader {
            active: composerSlot.dictating
            visible: active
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
