import QtQuick
import Nembra.App

// The manager tools' primary action: the primary button's shape, on the canvas colour while disabled.
PrimaryButton {
    id: action
    leftPadding: 12
    rightPadding: 12
    fill: AppPalette.managerActionFill(action.enabled, action.down)
}
