import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A button that owns a popup (a popover or a menu declared as its child). A press on the button is not a
// press outside the popup, so the button's own click closes what it opened instead of the press closing
// it and the click opening it again. Escape closes the popup, and so does the button going away (the
// compact layout's buttons go when the window widens).
ToolButton {
    id: button
    property T.Popup popup: null
    // Whether the click opens and closes the popup itself; false where a model owns whether it shows and
    // the button's click asks the model.
    property bool toggles: true
    onClicked: if (button.popup && button.toggles) button.popup.opened ? button.popup.close() : button.popup.open()
    onVisibleChanged: if (!visible && button.popup) button.popup.close()

    Binding {
        when: button.popup !== null
        target: button.popup
        property: "closePolicy"
        value: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    }
    // A reader names the popup after the button that opens it.
    Loader {
        active: button.popup !== null
        sourceComponent: PopupName { popup: button.popup; name: button.Accessible.name.length > 0 ? button.Accessible.name : button.text }
    }
    // Escape reaches only a popup that holds the focus.
    Binding {
        when: button.popup !== null
        target: button.popup
        property: "focus"
        value: true
    }
}
