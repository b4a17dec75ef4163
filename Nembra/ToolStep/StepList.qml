import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Nembra.App
import Nembra.SubagentDisclosure
import Nembra.ToolStep

// A run's steps in an area at most four rows high and 420 wide. It scrolls only while its content is
// taller than the area, so a wheel over a short list scrolls the timeline; while the run is live it
// follows new steps unless the reader scrolled up.
ListView {
    id: list
    property RunProcess process
    objectName: "stepList"
    width: Math.min(parent ? parent.width : 420, 420)
    height: Math.min(104, Math.max(contentHeight, process ? process.minimumListHeight : 0))
    model: process ? process.steps : null
    clip: true
    reuseItems: true
    cacheBuffer: 104
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentHeight > height + 0.5

    function toLastStep() {
        const row = process.lastStepRow()
        if (row >= 0)
            positionViewAtIndex(row, ListView.End)
    }
    function measure() {
        if (!process)
            return
        const distance = contentHeight - (contentY - originY + height)
        if (process.measured(contentHeight, distance))
            toLastStep()
    }
    onContentHeightChanged: measure()
    onContentYChanged: measure()
    onHeightChanged: measure()
    Component.onCompleted: if (process && process.running) toLastStep()

    delegate: DelegateChooser {
        role: "kind"
        DelegateChoice {
            roleValue: StepRows.Step
            ToolStepRow {
                process: list.process
                x: nested ? 12 : 0
                width: ListView.view.width - x
                height: implicitHeight
            }
        }
        DelegateChoice {
            roleValue: StepRows.Subagent
            SubagentRow {
                required property int index
                required property string subagentStatus
                required name
                required task
                required avatar
                required open
                objectName: "subagent:" + index
                width: ListView.view.width
                height: implicitHeight
                status: subagentStatus
                onToggled: list.process.toggleRow(index)
            }
        }
    }
    ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
}
