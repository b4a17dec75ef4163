import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// "我的文件": the file library as the attachment's chooser. The library's chooser goes into the slot,
// made afresh at each opening so that it starts again at personal files; the file it hands over is read
// into the draft.
Popup {
    id: sheet
    objectName: "librarySheet"
    PopupName { popup: sheet; name: "选入会话" }
    SheetFocus { sheet: sheet }
    // A library page in chooser mode: its `chosen()` says that `browser` holds the chosen file.
    property Component chooser
    required property ComposerModel composer
    modal: true
    width: 620
    height: 460
    anchors.centerIn: Overlay.overlay
    padding: 16
    background: Rectangle { color: AppPalette.surface; radius: 10; border.color: AppPalette.divider }

    ColumnLayout {
        objectName: "librarySheetContent"
        anchors.fill: parent
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: "选入会话"
                color: AppPalette.primaryText
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            QuietButton { objectName: "libraryCancel"; text: "取消"; onClicked: sheet.close() }
        }
        Loader {
            id: slot
            objectName: "libraryChooserSlot"
            active: sheet.visible
            sourceComponent: sheet.chooser
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
    Connections {
        target: slot.item
        function onChosen() {
            sheet.composer.attachChosen(slot.item.browser)
            sheet.close()
        }
    }
}
