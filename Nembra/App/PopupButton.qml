import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// The one rule of every button that opens a popup (a popover or a menu declared as its child): its click
// closes the popup while it shows and opens it otherwise. A press on the button is not a press outside the
// popup, so the click closes what it opened instead of the press closing it and the click opening it
// again. Escape closes the popup, and so does the button going away (the compact layout's buttons go when
// the window widens).
ToolButton {
    id: button
    property T.Popup popup: null
    // Whether the button opens the popup itself; false where a model owns whether it shows: the button
    // then asks the model through openRequested, and the popup's closing tells the model.
    property bool toggles: true
    signal openRequested()
    onClicked: {
        if (button.popup && button.popup.visible)
            button.popup.close()
        else if (button.popup && button.toggles)
            button.popup.open()
        else
            button.openRequested()
    }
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
    // Escape and Tab reach only a popup that holds the focus.
    Binding {
        when: button.popup !== null
        target: button.popup
        property: "focus"
        value: true
    }
}
