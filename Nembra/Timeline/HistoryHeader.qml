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

    // A plain button over the whole row: a tap anywhere on it loads.
    AbstractButton {
        id: button
        objectName: "historyButton"
        anchors.fill: parent
        text: header.reading.historyLabel
        enabled: !header.reading.historyLoading
        font.pixelSize: 13
        Accessible.name: text
        contentItem: Text {
            textFormat: Text.PlainText
            text: button.text
            font: button.font
            color: AppPalette.muted
            opacity: button.enabled ? 1 : 0.6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: header.reading.tapHistory()
    }
}
