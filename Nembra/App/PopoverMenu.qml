import QtQuick
import QtQuick.Controls
import Nembra.App

// A menu drawn as the popovers are, kept inside the window, giving the focus back where it was.
Menu {
    id: menu
    margins: 8
    topPadding: 6
    bottomPadding: 6
    FocusReturn { popup: menu }
    background: Rectangle {
        implicitWidth: 200
        color: AppPalette.surface
        border.color: AppPalette.divider
        radius: 10
    }
}
