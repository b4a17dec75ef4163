import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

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
    }
}
