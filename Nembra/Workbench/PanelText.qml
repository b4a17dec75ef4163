import QtQuick
import Nembra.App

// A text of the task panel that the user can select and copy: plain text, read only.
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    color: AppPalette.primaryText
    selectionColor: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.3)
    selectedTextColor: AppPalette.primaryText
}
