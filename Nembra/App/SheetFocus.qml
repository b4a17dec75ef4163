import QtQuick
import QtQuick.Templates as T

// A modal sheet holds the keyboard while it is open, so that nothing typed behind its dim reaches the
// window, and hands the focus back to the control that had it when it closes.
QtObject {
    id: keeper
    required property T.Popup sheet
    property Item before: null

    readonly property Binding holds: Binding { target: keeper.sheet; property: "focus"; value: true }
    readonly property Connections watch: Connections {
        target: keeper.sheet
        function onAboutToShow() {
            const layer = keeper.sheet.parent
            keeper.before = layer ? layer.Window.activeFocusItem : null
        }
        // A sheet that gives its own control the focus keeps that.
        function onOpened() { if (!keeper.sheet.activeFocus) keeper.sheet.contentItem.forceActiveFocus(Qt.PopupFocusReason) }
        function onClosed() {
            if (keeper.before)
                keeper.before.forceActiveFocus(Qt.OtherFocusReason)
            keeper.before = null
        }
    }
}
