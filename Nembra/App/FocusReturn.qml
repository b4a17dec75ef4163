import QtQuick
import QtQuick.Templates as T

// Gives the keyboard focus back, when a popup closes, to the item that held it when the popup opened:
// Qt hands it to the window's content instead. A focus the keyboard put there comes back with its ring.
QtObject {
    id: giver
    required property T.Popup popup
    property Item holder: null
    property int reason: Qt.OtherFocusReason

    readonly property Connections watch: Connections {
        target: giver.popup
        function onAboutToShow() {
            const window = giver.popup.parent ? giver.popup.parent.Window.window : null
            giver.holder = window ? window.activeFocusItem : null
            const held = giver.holder && giver.holder.focusReason !== undefined ? giver.holder.focusReason : Qt.OtherFocusReason
            giver.reason = held === Qt.TabFocusReason || held === Qt.BacktabFocusReason || held === Qt.ShortcutFocusReason
                ? held : Qt.PopupFocusReason
        }
        // Before Qt hands the focus to the window's content, which would take the ring's reason away.
        function onAboutToHide() {
            const holder = giver.holder
            giver.holder = null
            if (holder && holder.visible && holder.enabled && !holder.activeFocus)
                holder.forceActiveFocus(giver.reason)
        }
    }
}
