import QtQuick
import Nembra.App

// The state of a decision, in its tone; a checkmark for an approval or an answer that was accepted.
Row {
    property string text
    property string tone
    property bool checked
    readonly property color ink: tone === "running" ? AppPalette.running : (tone === "pending" ? AppPalette.pendingTool : AppPalette.muted)
    objectName: "statusBadge"
    spacing: 3
    Icon { visible: parent.checked; name: Symbols.icon("checkmark.circle"); color: parent.ink; size: 12; anchors.verticalCenter: parent.verticalCenter }
    Text { text: parent.text; textFormat: Text.PlainText; color: parent.ink; font.pixelSize: 12 }
}
