import QtQuick
import QtQuick.Controls
import Nembra.App

// A tooltip whose text is never read as markup: tooltips show server text.
ToolTip {
    id: tip
    // Whether the tooltip is wanted (its item hovered); it shows after a pause. The pause is a Timer, not the
    // ToolTip's own delay: on sign-out the page leaves the window and its bindings end, but it lives on a
    // while (its web view is torn down), and the ToolTip's delay would then fire and open nowhere; a Timer's
    // handler no longer runs once the page's bindings have ended.
    property bool shown
    property bool paused
    visible: shown && paused
    onShownChanged: {
        paused = false
        if (shown)
            pause.restart()
        else
            pause.stop()
    }
    Timer { id: pause; interval: 600; onTriggered: tip.paused = true }
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        color: AppPalette.primaryText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    background: Rectangle { color: AppPalette.surface; border.color: AppPalette.divider; radius: 4 }
}
