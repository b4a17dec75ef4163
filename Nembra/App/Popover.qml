import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// A popover hanging from the control that opens it (its parent). It takes the keyboard focus when it
// opens, so that Escape and Tab reach it, and gives it back when it closes. A press on its parent is not
// a press outside, so the control's own click closes what it opened. It opens on the side it prefers
// where it fits, else on the side with more room, and never past the window's margins: what does not fit
// scrolls. Its children are laid out in a column as wide as the popover.
Popup {
    id: popover
    // Below its parent when it fits there (or above, when false).
    property bool prefersBelow: true
    property real gap: 4
    // The side it opened on and the height it may take there, fixed when it opens.
    property bool below: prefersBelow
    property real room: 100000
    default property alias body: column.data

    margins: 8
    padding: 12
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    y: below ? parent.height + gap : -height - gap
    height: Math.min(implicitHeight, room)
    contentWidth: column.implicitWidth
    contentHeight: column.implicitHeight
    onAboutToShow: place()

    function place() {
        if (!parent || !parent.Window.window)
            return
        const top = parent.mapToItem(null, 0, 0).y
        const roomBelow = parent.Window.height - margins - gap - top - parent.height
        const roomAbove = top - gap - margins
        const wanted = implicitHeight
        below = prefersBelow ? wanted <= roomBelow || roomBelow >= roomAbove : !(wanted <= roomAbove || roomAbove >= roomBelow)
        room = Math.max(0, Math.floor(below ? roomBelow : roomAbove))
    }

    FocusReturn { popup: popover }

    background: Rectangle { color: AppPalette.surface; border.color: AppPalette.divider; radius: 10 }
    contentItem: Flickable {
        id: scroller
        objectName: "popoverScroll"
        focus: true
        clip: interactive
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0
        }
    }
}
