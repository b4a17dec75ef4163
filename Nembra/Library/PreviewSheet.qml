import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// The preview sheet of `Workspace.preview`: header with the file's actions, the viewer, progress,
// failure with retry, the saved notice and the save bar.
Item {
    id: root
    objectName: "previewHost"
    property var workspace
    readonly property FilePreview preview: host.current

    PreviewHost { id: host; workspace: root.workspace }

    AppDialog {
        id: sheet
        objectName: "previewSheet"
        accessibleName: root.preview ? root.preview.title : ""
        width: Math.max(570, Math.min(760, (parent ? parent.width : 800) - 40))
        height: Math.max(460, Math.min(620, (parent ? parent.height : 600) - 40))
        topPadding: 20
        closePolicy: root.preview && root.preview.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
        onClosed: if (root.preview) root.preview.close()

        contentItem: Loader {
            active: root.preview !== null
            sourceComponent: PreviewBody { preview: root.preview }
        }
    }

    // Opened and closed by the file, not bound: closing by Escape would end a binding of `visible`.
    Connections {
        target: host
        function onCurrentChanged() { root.preview ? sheet.open() : sheet.close() }
    }

    // The window's panel, not the sheet's: its answer reaches the download after the sheet has gone.
    FileChooser {
        id: savePanel
        objectName: "savePanel"
        title: "下载到本机"
        saving: true
        onChosen: file => host.saveLocation.answer(file)
        onDismissed: host.saveLocation.cancel()
    }
    Connections {
        target: host.saveLocation
        function onAsked(name) { savePanel.choose(host.saveLocation.folder, name) }
        function onReplacingChanged() { host.saveLocation.replacing.length > 0 ? replaceQuestion.open() : replaceQuestion.close() }
    }
    AppDialog {
        id: replaceQuestion
        objectName: "replaceQuestion"
        width: 360
        title: "“" + host.saveLocation.replacing + "”已存在，要替换它吗？"
        onClosed: host.saveLocation.replace(false)
        contentItem: Text {
            text: "替换后，原有文件的内容将被覆盖。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppPalette.muted
            font.pixelSize: 13
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "replaceCancel"
                text: "取消"
                Layout.bottomMargin: 18
                onClicked: host.saveLocation.replace(false)
            }
            DestructiveButton {
                objectName: "replaceConfirm"
                text: "替换"
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                onClicked: host.saveLocation.replace(true)
            }
        }
    }

    // How a download ended after its sheet had closed: a strip along the window's foot, which the
    // window's content makes room for, so that it covers no control.
    readonly property real reserved: notice.visible ? notice.height : 0
    Rectangle {
        id: notice
        objectName: "downloadNotice"
        visible: host.notice.text.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: noticeRow.implicitHeight + 12
        color: AppPalette.surface
        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: host.notice.failed ? AppPalette.danger : AppPalette.divider
        }
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 12
            spacing: 10
            Text {
                objectName: "downloadNoticeText"
                textFormat: Text.PlainText
                text: host.notice.text
                color: host.notice.failed ? AppPalette.danger : AppPalette.primaryText
                font.pixelSize: 13
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            QuietButton { objectName: "downloadNoticeClose"; text: "好"; onClicked: host.notice.dismiss() }
        }
    }
}
