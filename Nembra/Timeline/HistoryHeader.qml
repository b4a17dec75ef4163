import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.Timeline

// The list's header: older history, loaded by a tap or when the reader stops at the top.
Item {
    id: header
    required property RoomReading reading
    width: ListView.view ? ListView.view.width : 0
    height: reading.historyShown ? 40 : 0
    visible: reading.historyShown

    QuietButton {
        objectName: "historyButton"
        anchors.centerIn: parent
        text: header.reading.historyLabel
        enabled: !header.reading.historyLoading
        onClicked: header.reading.tapHistory()
    }
}
