import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ToolStep

// One agent run: the live header (spinner, "执行中" or "停止中", "停止", the counts) or the summary header
// (counts, failures, status word, chevron), and while shown the step list. A positioner, not a layout:
// Qt 6.4's layout missed the step list closing while its row was out of the window, and kept its height.
Column {
    id: view
    property RunProcess process
    spacing: 3
    Tones { id: tones }

    Rectangle {
        objectName: "liveHeader"
        visible: view.process && view.process.liveHeader
        radius: 7
        color: Qt.rgba(AppPalette.muted.r, AppPalette.muted.g, AppPalette.muted.b, 0.065)
        implicitWidth: live.implicitWidth + 12
        implicitHeight: 26
        RowLayout {
            id: live
            x: 6
            height: parent.height
            spacing: 6
            Item {
                implicitWidth: liveState.implicitWidth
                implicitHeight: 26
                Row {
                    id: liveState
                    spacing: 5
                    anchors.verticalCenter: parent.verticalCenter
                    Spinner {
                        width: 14
                        height: 14
                        padding: 0
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "processState"
                        text: view.process ? view.process.stateText : ""
                        textFormat: Text.PlainText
                        color: AppPalette.running
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    enabled: view.process && view.process.stepCount > 0
                    onTapped: view.process.toggle()
                }
            }
            Item {
                objectName: "stopButton"
                visible: view.process && view.process.stopShown
                implicitWidth: stopLabel.implicitWidth
                implicitHeight: 26
                Accessible.role: Accessible.Button
                Accessible.name: "停止"
                activeFocusOnTab: true
                Keys.onReturnPressed: view.process.stop()
                Keys.onSpacePressed: view.process.stop()
                Row {
                    id: stopLabel
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    Icon { name: "stop-fill"; color: AppPalette.danger; size: 11; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "停止"; textFormat: Text.PlainText; color: AppPalette.danger; font.pixelSize: 12 }
                }
                HoverHandler { id: stopHover }
                PlainToolTip { text: "停止本轮执行"; shown: stopHover.hovered }
                TapHandler { onTapped: view.process.stop() }
            }
            Item {
                objectName: "liveCounts"
                visible: view.process && view.process.stepCount > 0
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: view.process ? "执行过程，" + view.process.counts : ""
                Keys.onReturnPressed: view.process.toggle()
                Keys.onSpacePressed: view.process.toggle()
                implicitWidth: liveCounts.implicitWidth
                implicitHeight: 26
                Row {
                    id: liveCounts
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: view.process ? view.process.counts : ""
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 12
                    }
                    Icon {
                        name: "chevron-right"
                        color: AppPalette.muted
                        size: 12
                        rotation: view.process && view.process.showing ? 90 : 0
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: view.process.toggle() }
            }
        }
    }

    Rectangle {
        id: summary
        objectName: "processSummary"
        visible: view.process && !view.process.liveHeader
        radius: 7
        color: Qt.rgba(AppPalette.muted.r, AppPalette.muted.g, AppPalette.muted.b, 0.065)
        implicitWidth: summaryRow.implicitWidth + 10
        implicitHeight: Math.max(26, summaryRow.implicitHeight)
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: view.process ? "执行过程，" + view.process.counts : ""
        Accessible.description: view.process ? view.process.expansion : ""
        Keys.onReturnPressed: view.process.toggle()
        DisclosureHighlight {
            anchors.fill: parent
            radius: 7
            hovered: summaryHover.hovered
            pressed: summaryPress.pressed
        }
        HoverHandler { id: summaryHover }
        TapHandler { id: summaryPress; onTapped: view.process.toggle() }
        PlainToolTip { text: view.process ? view.process.tooltip : ""; shown: summaryHover.hovered }
        RowLayout {
            id: summaryRow
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Icon {
                objectName: "completedCheck"
                visible: view.process && view.process.check
                name: "checkmark"
                color: AppPalette.success
                size: 12
                Accessible.name: "已完成"
            }
            Icon {
                visible: view.process && !view.process.check
                name: "list-indent"
                color: AppPalette.muted
                size: 11
            }
            Text {
                objectName: "processCounts"
                text: view.process ? view.process.counts : ""
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 12
            }
            Icon {
                objectName: "failureBadge"
                visible: view.process && view.process.failureText.length > 0
                name: "exclamation-circle-fill"
                color: AppPalette.danger
                size: 12
                Accessible.name: view.process ? view.process.failureText : ""
                HoverHandler { id: failureHover }
                PlainToolTip { text: view.process ? view.process.failureText : ""; shown: failureHover.hovered }
            }
            Text {
                objectName: "processStatus"
                visible: view.process && view.process.status.length > 0
                text: view.process ? "· " + view.process.status : ""
                textFormat: Text.PlainText
                color: view.process ? tones.of(view.process.statusTone) : AppPalette.muted
                font.pixelSize: 12
            }
            Icon {
                name: "chevron-right"
                color: AppPalette.muted
                size: 10
                rotation: view.process && view.process.showing ? 90 : 0
            }
        }
    }

    // Made afresh at every expansion, as the list forgets its scroll state when its block collapses.
    Loader {
        active: view.process && view.process.listShown
        visible: active
        width: 420
        height: item ? item.height : 0
        sourceComponent: StepList { process: view.process }
    }
}
