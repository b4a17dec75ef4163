import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// Sets the squad catalogue's address. A refused address stays in the field with the reason under it; the
// launch's own refusal opens the sheet by itself.
AppDialog {
    id: sheet
    objectName: "catalogueSheet"
    required property CatalogueSetting setting
    width: 440
    title: setting.title
    onAboutToShow: field.text = setting.refusal.length > 0 ? field.text : setting.address
    onOpened: field.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: setting.clearRefusal()
    Component.onCompleted: if (setting.refusal.length > 0) open()

    ColumnLayout {
        spacing: 10
        width: sheet.availableWidth
        Label {
            text: sheet.setting.note
            textFormat: Text.PlainText
            color: AppPalette.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: field
            objectName: "catalogueAddress"
            placeholderText: "https://example.com/skills/"
            placeholderTextColor: AppPalette.muted
            color: AppPalette.primaryText
            font.pixelSize: 13
            selectByMouse: true
            Accessible.name: sheet.setting.title
            Layout.fillWidth: true
            onAccepted: sheet.save()
        }
        Label {
            objectName: "catalogueRefusal"
            visible: sheet.setting.refusal.length > 0
            text: sheet.setting.refusal
            textFormat: Text.PlainText
            color: AppPalette.danger
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    function save() {
        if (setting.save(field.text))
            close()
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        QuietButton { objectName: "catalogueCancel"; text: "取消"; Layout.bottomMargin: 18; onClicked: sheet.close() }
        PrimaryButton { objectName: "catalogueSave"; text: "保存"; Layout.rightMargin: 20; Layout.bottomMargin: 18; onClicked: sheet.save() }
    }
}
