import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// "我的文件": the file library as the attachment's chooser. The library puts its chooser into the slot
// and reads the chosen file through the composer.
Popup {
    id: sheet
    objectName: "librarySheet"
    // The chooser, made with `composer` and `sheet` to close it once a file is chosen.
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
            objectName: "libraryChooserSlot"
            sourceComponent: sheet.chooser
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
