import QtQuick
import Nembra.App
import Nembra.ToolStep

// The palette colour of a tone of the step list.
QtObject {
    function of(tone) {
        switch (tone) {
        case StepRows.Muted: return AppPalette.muted
        case StepRows.Running: return AppPalette.running
        case StepRows.Pending: return AppPalette.pendingTool
        case StepRows.Danger: return AppPalette.danger
        case StepRows.Success: return AppPalette.success
        }
        return AppPalette.primaryText
    }
}
