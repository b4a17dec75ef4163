import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline

// The header's notice that tasks were just created from this chat. It slides in from the trailing edge
// while fading in, and out the same way when it retires itself; a press removes it at once.
ToolButton {
    id: button
    objectName: "newTaskNotice"
    required property NewTaskNotice notice
    // Whether the notice is wanted; it stays laid out while it slides away.
    property bool shown: false
    readonly property int duration: Motion.reduced ? 0 : notice.transition
    // The label and tooltip of the last announcement, kept while the notice slides away.
    property string label
    property string tooltip

    visible: shown || leaving.running
    opacity: shown ? 1 : 0
    Layout.preferredWidth: shown ? implicitWidth : 0
    Accessible.name: label
    padding: 6
    clip: true

    Behavior on opacity { NumberAnimation { duration: button.duration; easing.type: Easing.OutCubic } }
    Behavior on Layout.preferredWidth {
        NumberAnimation { id: leaving; duration: button.duration; easing.type: Easing.OutCubic }
    }

    background: Rectangle { radius: 6; color: AppPalette.actionPrimary; opacity: 0.24 }
    contentItem: RowLayout {
        spacing: 4
        Icon { name: "checklist"; color: AppPalette.actionPrimary; size: 14 }
        Text {
            text: button.label
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 12
        }
    }
    PlainToolTip { text: button.tooltip; shown: button.hovered && button.tooltip.length > 0 }
    Connections {
        target: button.notice
        function onTitlesChanged() {
            if (button.notice.titles.length === 0)
                return
            button.label = button.notice.text
            button.tooltip = button.notice.tooltip
        }
    }
}
