import QtQuick
import QtQuick.Templates as T

// Gives the keyboard focus back, when a popup closes, to the item that held it when the popup opened:
// Qt hands it to the window's content instead. A focus the keyboard put there comes back with its ring.
// A focus that has gone on elsewhere meanwhile (a sheet that a menu's choice opened) stays there.
QtObject {
    id: giver
    required property T.Popup popup
    property Item holder: null
    property var window: null
    property int reason: Qt.OtherFocusReason

    function inside(item, root) {
        for (let at = item; at; at = at.parent) {
            if (at === root)
                return true
        }
        return false
    }

    readonly property Connections watch: Connections {
        target: giver.popup
        function onAboutToShow() {
            giver.window = giver.popup.parent ? giver.popup.parent.Window.window : null
            giver.holder = giver.window ? giver.window.activeFocusItem : null
            const held = giver.holder && giver.holder.focusReason !== undefined ? giver.holder.focusReason : Qt.OtherFocusReason
            giver.reason = held === Qt.TabFocusReason || held === Qt.BacktabFocusReason || held === Qt.ShortcutFocusReason
                ? held : Qt.PopupFocusReason
        }
        // Before Qt hands the focus to the window's content, which would take the ring's reason away.
        function onAboutToHide() {
            const holder = giver.holder
            giver.holder = null
            if (!holder || !holder.visible || !holder.enabled || holder.activeFocus || !giver.window)
                return
            // In another popup (every popup's item lies in the window's overlay), the focus stays.
            const active = giver.window.activeFocusItem
            const frame = giver.popup.contentItem ? giver.popup.contentItem.parent : null
            const overlay = giver.popup.parent ? giver.popup.parent.T.Overlay.overlay : null
            if (active && overlay && giver.inside(active, overlay) && !(frame && giver.inside(active, frame)))
                return
            holder.forceActiveFocus(giver.reason)
        }
    }
}
