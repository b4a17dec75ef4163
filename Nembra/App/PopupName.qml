import QtQuick
import QtQuick.Templates as T

// The name a reader gives a popup (a popover, a sheet): the popup's own item carries it, which a popup
// declared in QML cannot name itself.
Binding {
    required property T.Popup popup
    property string name
    when: popup.contentItem !== null && name.length > 0
    target: popup.contentItem ? popup.contentItem.parent : null
    property: "Accessible.name"
    value: name
}
