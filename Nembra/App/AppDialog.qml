import QtQuick
import QtQuick.Controls
import Nembra.App

// The look of the application's alerts and sheets: a rounded card over a dimmed window.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    // What a reader calls the sheet: its title, or a name given where the sheet shows no title.
    property string accessibleName: title
    PopupName { popup: dialog; name: dialog.accessibleName }
    SheetFocus { sheet: dialog }

    background: Rectangle {
        radius: 12
        color: AppPalette.surface
        border.color: AppPalette.divider
        Repeater {
            model: 4
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -index * 2 - 1
                anchors.topMargin: -index * 2 + 4
                radius: 12 + index * 2
                color: "black"
                opacity: 0.05
            }
        }
    }
    header: Label {
        text: dialog.title
        visible: text.length > 0
        textFormat: Text.PlainText
        color: AppPalette.primaryText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        bottomPadding: 4
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0.06, 0.08, 0.1, 0.35) }
}
