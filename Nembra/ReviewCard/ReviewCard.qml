import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ReviewCard

// An agent's review report among its message's cards: a header that opens and closes the card, the
// summary and the issues, and for a user who may follow the review, ticks and the button that puts the
// ticked issues into the room's draft as a repair request.
Rectangle {
    id: card
    property alias workspace: report.workspace
    property alias roomId: report.roomId
    property alias messageId: report.messageId
    property alias blockIndex: report.blockIndex
    readonly property alias model: report

    objectName: "reviewCard"
    visible: report.valid
    radius: 9
    color: AppPalette.canvas
    implicitWidth: 420
    implicitHeight: visible ? column.implicitHeight + 20 : 0

    ReviewCardModel { id: report }

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 0

        Disclosure {
            objectName: "reviewHeader"
            text: report.title
            expanded: report.expanded
            labelWeight: Font.Medium
            onClicked: report.expanded = !report.expanded
            Layout.fillWidth: true
            Text {
                objectName: "reviewMeta"
                text: report.meta
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 12
            }
        }

        ColumnLayout {
            objectName: "reviewContent"
            visible: report.expanded
            spacing: 9
            Layout.fillWidth: true
            Layout.topMargin: 7

            TextEdit {
                objectName: "reviewSummary"
                visible: text.length > 0
                text: report.summary
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: AppPalette.primaryText
                font.pixelSize: 13
                Layout.fillWidth: true
            }

            // The issues change only with the report, which is compared before it is replaced.
            Repeater {
                model: report.issues
                delegate: ColumnLayout {
                    id: issue
                    required property var modelData
                    spacing: 9
                    Layout.fillWidth: true
                    Rectangle { color: AppPalette.divider; implicitHeight: 1; Layout.fillWidth: true }
                    RowLayout {
                        objectName: "reviewIssue:" + issue.modelData.id
                        spacing: 7
                        Layout.fillWidth: true
                        CheckBox {
                            objectName: "reviewTick:" + issue.modelData.id
                            visible: report.controls
                            checked: report.chosen.indexOf(issue.modelData.id) >= 0
                            padding: 0
                            Accessible.name: issue.modelData.title
                            onToggled: report.setChosen(issue.modelData.id, checked)
                            Layout.alignment: Qt.AlignTop
                        }
                        Text {
                            text: issue.modelData.label
                            textFormat: Text.PlainText
                            color: issue.modelData.blocker ? AppPalette.danger : AppPalette.muted
                            font.pixelSize: 11
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                        }
                        ColumnLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            TextEdit {
                                text: issue.modelData.title
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: AppPalette.primaryText
                                font.pixelSize: 13
                                Layout.fillWidth: true
                            }
                            TextEdit {
                                visible: text.length > 0
                                text: issue.modelData.repro
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: AppPalette.primaryText
                                font.pixelSize: 12
                                Layout.fillWidth: true
                            }
                            TextEdit {
                                visible: issue.modelData.owner.length > 0
                                text: "责任节点 · " + issue.modelData.owner
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: AppPalette.muted
                                font.pixelSize: 11
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            QuietButton {
                objectName: "reviewAppend"
                visible: report.controls
                enabled: report.chosen.length > 0
                text: report.buttonText
                font.pixelSize: 12
                implicitHeight: 24
                opacity: enabled ? 1 : 0.5
                onClicked: report.append()
            }
        }
    }
}
