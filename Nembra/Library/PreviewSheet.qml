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

    FileDialog {
        id: savePanel
        fileMode: FileDialog.SaveFile
        onAccepted: root.preview.saveLocation.answer(selectedFile)
        onRejected: root.preview.saveLocation.cancel()
    }
    Connections {
        target: root.preview ? root.preview.saveLocation : null
        function onAsked(name) {
            savePanel.selectedFile = "file:///" + encodeURIComponent(name)
            savePanel.open()
        }
    }
}
