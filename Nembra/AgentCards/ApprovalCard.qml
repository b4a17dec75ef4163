import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.AgentCards

// A tool-approval request: what will happen, the arguments that matter, the risk and the deadline,
// with "拒绝" and "允许本次" while the user can still answer.
Rectangle {
    id: frame
    required property DecisionCard card
    readonly property color accent: card.danger ? AppPalette.danger : AppPalette.pendingTool
    objectName: "approvalCard"
    implicitHeight: body.implicitHeight + 14
    radius: 9
    color: card.actionable ? Qt.rgba(AppPalette.pendingTool.r, AppPalette.pendingTool.g, AppPalette.pendingTool.b, 0.07) : AppPalette.canvas

    ColumnLayout {
        id: body
        x: 10
        y: 7
        width: frame.width - 20
        spacing: 5

        RowLayout {
            spacing: 7
            Accessible.name: frame.card.accessibleName
            Layout.fillWidth: true
            Icon { objectName: "shield"; name: Symbols.icon("checkmark.shield"); color: frame.accent; size: 15; Layout.alignment: Qt.AlignTop }
            Text {
                objectName: "approvalTitle"
                text: frame.card.title
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 14
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: frame.card.expanded ? 1000 : 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                visible: frame.card.pendingHeader
                text: "待审批"
                textFormat: Text.PlainText
                color: AppPalette.pendingTool
                font.pixelSize: 12
                Layout.alignment: Qt.AlignTop
            }
            StatusBadge {
                visible: !frame.card.pendingHeader
                text: frame.card.status
                tone: frame.card.statusTone
                checked: frame.card.statusIcon
                Layout.alignment: Qt.AlignTop
            }
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            FieldRow { visible: frame.card.toolRow.length > 0; label: "工具"; value: frame.card.toolRow; expanded: frame.card.expanded; Layout.fillWidth: true }
            // A positioner, not the layout, holds the rows a changed list regenerates: Qt 6.4's layouts
            // keep pointers to deleted delegates until their next polish.
            Column {
                visible: fields.count > 0
                spacing: 4
                Layout.fillWidth: true
                Repeater {
                    id: fields
                    model: frame.card.fields
                    FieldRow { required property var modelData; label: modelData.label; value: modelData.value; expanded: frame.card.expanded; width: parent.width }
                }
            }
            Text {
                visible: frame.card.hint.length > 0
                text: frame.card.hint
                textFormat: Text.PlainText
                color: AppPalette.pendingTool
                font.pixelSize: 13
            }
            RowLayout {
                visible: frame.card.riskRow
                spacing: 7
                Layout.fillWidth: true
                Text {
                    objectName: "riskLabel"
                    text: frame.card.riskLabel
                    textFormat: Text.PlainText
                    color: frame.card.riskLow ? AppPalette.running : frame.accent
                    font.pixelSize: 13
                    Layout.preferredWidth: 54
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    visible: frame.card.risk.length > 0
                    text: frame.card.risk
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    maximumLineCount: frame.card.expanded ? 1000 : 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            FieldRow { visible: frame.card.deadline.length > 0; label: "截止"; value: frame.card.deadline; expanded: frame.card.expanded; Layout.fillWidth: true }
        }

        Rectangle { color: AppPalette.divider; implicitHeight: 1; Layout.fillWidth: true }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Disclosure {
                    objectName: "disclosure"
                    text: frame.card.disclosure
                    expanded: frame.card.expanded
                    labelColor: AppPalette.muted
                    font.pixelSize: 12
                    onClicked: frame.card.expanded = !frame.card.expanded
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    visible: frame.card.expanded
                    spacing: 5
                    Layout.fillWidth: true
                    Column {
                        visible: details.count > 0
                        spacing: 5
                        Layout.fillWidth: true
                        Repeater {
                            id: details
                            model: frame.card.details
                            FieldRow { required property var modelData; label: modelData.label; value: modelData.value; expanded: true; width: parent.width }
                        }
                    }
                    Rectangle {
                        visible: frame.card.parameters.length > 0
                        radius: 6
                        color: AppPalette.surface
                        implicitHeight: parametersText.implicitHeight + 14
                        Layout.fillWidth: true
                        TextEdit {
                            id: parametersText
                            x: 7
                            y: 7
                            width: parent.width - 14
                            text: frame.card.parameters
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            color: AppPalette.primaryText
                            font.family: "monospace"
                            font.pixelSize: 12
                        }
                    }
                }
            }
            ApprovalActions { visible: frame.card.actionable && !frame.card.expanded; card: frame.card; Layout.alignment: Qt.AlignTop; Layout.topMargin: 2 }
        }

        ApprovalActions { visible: frame.card.actionable && frame.card.expanded; card: frame.card; Layout.alignment: Qt.AlignRight }

        Text {
            objectName: "choice"
            visible: frame.card.choice.length > 0
            text: frame.card.choice
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 12
        }
    }
}
