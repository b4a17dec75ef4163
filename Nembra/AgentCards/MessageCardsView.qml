import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.AgentCards
import Nembra.ReviewCard

// Under an agent's message: its task card (or the row of a task not synchronised yet), then its progress
// groups and review reports.
ColumnLayout {
    id: view
    objectName: "messageCards"
    property MessageCards cards
    // Where the message is, for the review cards.
    property var workspace: null
    property string roomId
    property string messageId
    spacing: 6
    visible: cards !== null && (cards.assignment || cards.pending || cards.blocks.length > 0)

    // The task card and the pending row, made only for the few messages that have them.
    Loader {
        active: view.cards !== null && view.cards.assignment
        visible: active
        Layout.fillWidth: true
        Layout.maximumWidth: 420
        sourceComponent: Rectangle {
            objectName: "assignmentCard"
            radius: 9
            color: AppPalette.canvas
            implicitHeight: card.implicitHeight + 20
            ColumnLayout {
                id: card
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6
                RowLayout {
                    objectName: "assignmentHeader"
                    spacing: 4
                    Layout.fillWidth: true
                    Icon { name: "briefcase"; color: AppPalette.primaryText; size: 14; Layout.alignment: Qt.AlignTop }
                    Text {
                        text: view.cards ? view.cards.title : ""
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "assignmentStage"
                        text: view.cards ? view.cards.stage : ""
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 11
                        Layout.leftMargin: 4
                    }
                    Icon { name: "chevron-right"; color: AppPalette.muted; size: 11 }
                    HoverHandler { id: headerHover }
                    PlainToolTip { text: "查看任务详情"; shown: headerHover.hovered }
                    TapHandler { onTapped: view.cards.openTask() }
                }
                Text {
                    objectName: "assignmentDispatch"
                    visible: text.length > 0
                    text: view.cards ? view.cards.dispatch : ""
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "assignmentCurrent"
                    visible: text.length > 0
                    text: view.cards ? view.cards.current : ""
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: view.cards && view.cards.progressShown
                    spacing: 8
                    Layout.fillWidth: true
                    ProgressBar {
                        from: 0
                        to: view.cards ? Math.max(1, view.cards.total) : 1
                        value: view.cards ? view.cards.done : 0
                        Layout.fillWidth: true
                        background: Rectangle { implicitHeight: 4; radius: 2; color: AppPalette.divider }
                        contentItem: Item {
                            implicitHeight: 4
                            Rectangle {
                                width: parent.width * (view.cards && view.cards.total > 0 ? view.cards.done / view.cards.total : 0)
                                height: parent.height
                                radius: 2
                                color: AppPalette.running
                            }
                        }
                    }
                    Text {
                        objectName: "assignmentProgress"
                        text: view.cards ? view.cards.progress : ""
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 11
                    }
                }
                RowLayout {
                    objectName: "assignmentRooms"
                    visible: view.cards && view.cards.roomLine
                    spacing: 8
                    Text {
                        visible: text.length > 0
                        text: view.cards ? view.cards.sourceText : ""
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 11
                    }
                    QuietButton {
                        objectName: "sourceRoomButton"
                        visible: view.cards && view.cards.sourceButton
                        text: "来源会话"
                        font.pixelSize: 11
                        implicitHeight: 22
                        onClicked: view.cards.openSource()
                    }
                    QuietButton {
                        objectName: "collaborationRoomButton"
                        visible: view.cards && view.cards.collaborationButton
                        text: "协作房间"
                        font.pixelSize: 11
                        implicitHeight: 22
                        onClicked: view.cards.openCollaboration()
                    }
                }
            }
        }
    }

    Loader {
        active: view.cards !== null && view.cards.pending
        visible: active
        sourceComponent: RowLayout {
            objectName: "pendingAssignment"
            spacing: 6
            Icon { name: "briefcase"; color: AppPalette.muted; size: 12 }
            Text {
                text: "任务已派发，详情待同步"
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 11
            }
            QuietButton {
                objectName: "refreshButton"
                text: "刷新"
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: view.cards.refresh()
            }
        }
    }

    // The blocks change only with the message; a toggle changes `opened`, which regenerates only the
    // group's rows, and those in a positioner: Qt 6.4's layouts keep pointers to deleted delegates until
    // their next polish.
    Repeater {
        model: view.cards ? view.cards.blocks : []
        delegate: ColumnLayout {
            id: block
            required property var modelData
            spacing: 0
            readonly property bool open: view.cards.opened.indexOf(modelData.position) >= 0
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Loader {
                active: block.modelData.kind === "review"
                visible: active
                Layout.fillWidth: true
                sourceComponent: ReviewCard {
                    workspace: view.workspace
                    roomId: view.roomId
                    messageId: view.messageId
                    blockIndex: block.modelData.position
                }
            }
            Disclosure {
                objectName: "progressGroup"
                visible: block.modelData.kind === "progress"
                text: block.modelData.label
                expanded: block.open
                onClicked: view.cards.toggleBlock(block.modelData.position)
                Layout.fillWidth: true
            }
            Column {
                visible: progressRows.count > 0
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Repeater {
                    id: progressRows
                    model: block.modelData.kind === "progress" && block.open ? block.modelData.rows : []
                    delegate: RowLayout {
                        required property var modelData
                        objectName: "progressRow"
                        width: parent.width
                        Text {
                            text: modelData.name
                            textFormat: Text.PlainText
                            color: AppPalette.primaryText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            text: modelData.stage
                            textFormat: Text.PlainText
                            color: AppPalette.muted
                            font.pixelSize: 12
                        }
                    }
                }
            }
            TextEdit {
                objectName: "progressJSON"
                visible: block.modelData.kind === "progress" && block.open && block.modelData.rows.length === 0
                text: block.modelData.json
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: AppPalette.primaryText
                font.family: "monospace"
                font.pixelSize: 12
                Layout.fillWidth: true
                Layout.leftMargin: 18
            }
        }
    }
}
