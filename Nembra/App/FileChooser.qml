import QtQuick
import QtQuick.Dialogs
import Nembra.App

// Asks the user for one file to open or a place to save one, in the panel FilePanel.route names: the
// platform theme's dialog, the desktop portal's, or the application's own (also where the portal
// fails to show its dialog). A panel asked for while the portal has not yet said whether it has a
// chooser opens once it has. A file chosen to open is remembered as the purpose's start folder; a save
// answer is remembered by whoever takes it.
Item {
    id: chooser
    property string title
    property bool saving: false
    // A StartFolders purpose.
    property string purpose
    property var nameFilters: []
    signal chosen(url file)
    signal dismissed()
    // Bound as the chooser is made, so that the portal is asked before the user wants a panel.
    readonly property int route: FilePanel.route

    // Shows the panel over `folder`, proposing `name` when saving.
    function choose(folder, name) {
        if (route === FilePanel.Asking) {
            waiting.folder = folder
            waiting.name = name
            waiting.asked = true
        } else if (route === FilePanel.Theme) {
            if (!themeDialog.dialog)
                themeDialog.dialog = themeDialogComponent.createObject(chooser)
            const dialog = themeDialog.dialog
            dialog.currentFolder = folder
            if (saving)
                dialog.selectedFile = FilePanel.fileIn(folder, name)
            dialog.open()
        } else if (route === FilePanel.Portal) {
            portal.choose(title, saving, folder, name, nameFilters)
        } else {
            ownPanel.show(folder, name)
        }
    }
    // Opening, from the purpose's start folder.
    function open() { choose(FilePanel.startFolder(purpose), "") }

    function take(file) {
        if (!saving)
            FilePanel.remember(purpose, file)
        chosen(file)
    }

    onRouteChanged: {
        if (waiting.asked) {
            waiting.asked = false
            choose(waiting.folder, waiting.name)
        }
    }
    // The panel wanted while the route was not yet known.
    QtObject {
        id: waiting
        property bool asked: false
        property url folder
        property string name
    }
    QtObject {
        id: themeDialog
        property var dialog: null
    }
    Component {
        id: themeDialogComponent
        FileDialog {
            title: chooser.title
            fileMode: chooser.saving ? FileDialog.SaveFile : FileDialog.OpenFile
            // An existing file is asked about once, by the application, whichever panel chose it.
            options: FileDialog.DontConfirmOverwrite
            nameFilters: chooser.nameFilters
            acceptLabel: chooser.saving ? "保存" : "打开"
            onAccepted: chooser.take(selectedFile)
            onRejected: chooser.dismissed()
        }
    }
    PortalFileChooser {
        id: portal
        onAccepted: file => chooser.take(file)
        onRejected: chooser.dismissed()
        onFailed: (folder, name) => ownPanel.show(folder, name)
    }
    FilePanelSheet {
        id: ownPanel
        title: chooser.title
        saving: chooser.saving
        nameFilters: chooser.nameFilters
        onChosen: file => chooser.take(file)
        onDismissed: chooser.dismissed()
    }
}
