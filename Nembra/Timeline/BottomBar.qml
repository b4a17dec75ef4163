import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Library
import Nembra.Timeline

// Under the list: the composer's place, or why the room cannot be written in.
Item {
    id: bar
    required property RoomTimeline timeline
    objectName: "bottomBar"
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

        // Made while the room may be written in; the composer of another thread takes over its editor.
        Loader {
            id: composerView
            anchors.fill: parent
            active: composerSlot.visible && bar.timeline.composer !== null
            sourceComponent: Composer {
                composer: bar.timeline.composer
                libraryChooser: bar.libraryChooser
                onSendScroll: bar.timeline.jumpTo("end")
            }
        }
    }
}
