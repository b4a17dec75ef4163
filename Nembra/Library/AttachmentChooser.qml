import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// The composer's sheet for picking a personal or team file as the attachment. Its library starts at
// personal files each time it opens; the presenter takes `file()` from `chosen` and closes the sheet.
AppDialog {
    id: sheet
    property QtObject workspace
    signal chosen(var browser)
    title: "选择附件"
    width: Math.min(parent ? parent.width - 80 : 900, 900)
    height: Math.min(parent ? parent.height - 80 : 600, 600)

    contentItem: ColumnLayout {
        spacing: 8
        Loader {
            id: content
            active: sheet.visible
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: LibraryPage {
                workspace: sheet.workspace
                page: "chooser"
                onChosen: sheet.chosen(browser)
            }
        }
        QuietButton { text: "取消"; onClicked: sheet.close(); Layout.alignment: Qt.AlignRight }
    }
}
