import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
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

    // Bound to the preview that asked: a panel still open when its sheet goes answers nobody.
    FileDialog {
        id: savePanel
        objectName: "savePanel"
        property var location: null
        fileMode: FileDialog.SaveFile
        acceptLabel: "保存"
        onAccepted: if (location) location.answer(selectedFile, currentFolder)
        onRejected: if (location) location.cancel()
    }
    Connections {
        target: root.preview ? root.preview.saveLocation : null
        function onAsked(suggestion) {
            const location = root.preview.saveLocation
            if (!FilePanel.available) {
                location.refuse(FilePanel.unavailableText)
                return
            }
            savePanel.location = location
            savePanel.currentFolder = location.folder
            savePanel.selectedFile = suggestion
            savePanel.open()
        }
    }

    // How a download ended after its sheet had closed.
    Rectangle {
        objectName: "downloadNotice"
        visible: host.notice.text.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 40, noticeRow.implicitWidth + 28)
        height: noticeRow.implicitHeight + 16
        radius: 10
        color: AppPalette.surface
        border.color: host.notice.failed ? AppPalette.danger : AppPalette.divider
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 8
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
