import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.AgentCards

// Deny first, then allow this once.
Row {
    id: actions
    required property DecisionCard card
    spacing: 10
    AbstractButton {
        objectName: "denyButton"
        implicitHeight: 26
        implicitWidth: denyText.implicitWidth + 20
        Accessible.name: "拒绝"
        onClicked: actions.card.deny()
        contentItem: Text { id: denyText; text: "拒绝"; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        background: Rectangle { radius: 6; color: AppPalette.surface; border.width: 1; border.color: Qt.rgba(AppPalette.muted.r, AppPalette.muted.g, AppPalette.muted.b, 0.25) }
    }
    PrimaryButton {
        objectName: "allowButton"
        small: true
        text: "允许本次"
        onClicked: actions.card.allow()
    }
}
