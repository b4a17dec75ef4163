import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.AgentCards

// One message: the avatar column, then the sender line, quote, attachment, process, text and read line.
// Recycled between rows, so everything it shows comes from its roles.
Item {
    id: row
    readonly property RoomTimeline timeline: ListView.view ? ListView.view.timeline : null
    required property string key
    required property bool own
    required property bool soleAssistant
    required property int lead
    required property string senderName
    required property bool senderLine
    required property bool senderNameShown
    required property string time
    required property string timeTooltip
    required property string runState
    required property bool runStateWarning
    required property bool reminder
    required property bool mention
    required property string quote
    required property bool image
    required property string fileName
    required property string taskTitle
    required property bool process
    required property int steps
    required property bool stopping
    required property bool stoppable
    required property bool expanded
    required property bool textShown
    required property string text
    required property bool readLine
    required property string readTime
    required property string elapsed
    required property int topPadding
    required property bool highlighted
    required property bool waiting
    required property int waitInset

    objectName: "bubble:" + key
    width: ListView.view ? ListView.view.width : 0
    height: column.y + column.height

    Item {
        id: column
        x: (row.width - width) / 2
        y: 0
        width: Math.min(row.width - 32, 960)
        height: row.topPadding + line.implicitHeight + (spinner.visible ? spinner.height + 5 : 0)

        Rectangle {
            anchors.fill: parent
            visible: row.highlighted
            objectName: "highlight"
            radius: 9
            color: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.14)
        }

        RowLayout {
            id: line
            y: row.topPadding
            width: parent.width
            spacing: 9

            Item { visible: row.own; Layout.fillWidth: true; Layout.minimumWidth: 32 }
            Avatar {
                visible: row.lead === TimelineRows.Avatar
                size: 30
                initial: AvatarFaces.initial(row.senderName)
                tone: AvatarFaces.tone(row.senderName)
                Layout.alignment: Qt.AlignTop
            }
            Item {
                visible: row.lead === TimelineRows.Placeholder
                implicitWidth: 30
                implicitHeight: 1
                Layout.alignment: Qt.AlignTop
            }

            ColumnLayout {
                id: content
                spacing: 4
                Layout.alignment: Qt.AlignTop
                Layout.maximumWidth: column.width - 80

                RowLayout {
                    objectName: "senderLine"
                    visible: row.senderLine
                    spacing: 9
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text {
                        visible: row.senderNameShown
                        text: row.senderName
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.maximumWidth: 280
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: row.time
                        color: AppPalette.muted
                        font.pixelSize: 12
                        HoverHandler { id: timeHover }
                        PlainToolTip { text: row.timeTooltip; visible: timeHover.hovered }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "runState"
                        visible: row.runState.length > 0
                        text: row.runState
                        color: row.runStateWarning ? AppPalette.pendingTool : AppPalette.muted
                        font.pixelSize: 13
                    }
                    Row {
                        visible: row.reminder
                        spacing: 3
                        Icon { name: "bell"; color: AppPalette.primaryText; size: 13; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: "主动提醒"; color: AppPalette.primaryText; font.pixelSize: 13 }
                    }
                    Text { textFormat: Text.PlainText; visible: row.mention; text: "@你"; color: AppPalette.primaryText; font.pixelSize: 13 }
                }

                Text {
                    objectName: "quote"
                    visible: row.quote.length > 0
                    text: row.quote
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: content.Layout.maximumWidth
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "imageLabel"
                    visible: row.image
                    text: "查看原图"
                    color: AppPalette.actionPrimary
                    font.pixelSize: 13
                    TapHandler { onTapped: row.timeline.openFile(row.key) }
                }
                Rectangle {
                    objectName: "fileRow"
                    visible: !row.image && row.fileName.length > 0
                    implicitWidth: Math.min(fileLabel.implicitWidth + 20, 320)
                    implicitHeight: 36
                    radius: 8
                    color: AppPalette.surface
                    border.color: AppPalette.divider
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text {
                        id: fileLabel
                        anchors.fill: parent
                        anchors.margins: 10
                        verticalAlignment: Text.AlignVCenter
                        text: row.fileName
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        elide: Text.ElideMiddle
                    }
                    TapHandler { onTapped: row.timeline.openFile(row.key) }
                }
                Row {
                    objectName: "taskLink"
                    visible: !row.image && row.taskTitle.length > 0
                    spacing: 4
                    Icon { name: "briefcase"; color: AppPalette.muted; size: 12; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: row.taskTitle
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        width: Math.min(implicitWidth, 300)
                    }
                    HoverHandler { id: taskHover }
                    PlainToolTip { text: "查看所属任务"; visible: taskHover.hovered }
                    TapHandler { onTapped: row.timeline.openTask(row.key) }
                }

                ToolProcess {
                    visible: row.process
                    timeline: row.timeline
                    key: row.key
                    live: row.stoppable || row.stopping
                    stopping: row.stopping
                    stoppable: row.stoppable
                    expanded: row.expanded
                    steps: row.steps
                }

                Rectangle {
                    objectName: "bubbleText"
                    visible: row.textShown
                    radius: 11
                    color: row.soleAssistant ? "transparent" : (row.own ? AppPalette.chosen : AppPalette.canvas)
                    readonly property int inset: row.soleAssistant ? 0 : 10
                    readonly property int insetV: row.soleAssistant ? 2 : 6
                    implicitWidth: Math.min(body.implicitWidth, content.Layout.maximumWidth - 2 * inset) + 2 * inset
                    implicitHeight: body.height + 2 * insetV
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text {
                        id: body
                        x: parent.inset
                        y: parent.insetV
                        width: parent.width - 2 * parent.inset
                        text: row.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 20
                        color: AppPalette.primaryText
                        font.pixelSize: 14
                    }
                }

                DecisionCardsView {
                    timeline: row.timeline
                    key: row.key
                    Layout.preferredWidth: visible ? content.Layout.maximumWidth : 0
                }

                Row {
                    objectName: "readLine"
                    visible: row.readLine
                    spacing: 6
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text { textFormat: Text.PlainText; text: row.readTime; color: AppPalette.muted; font.pixelSize: 12 }
                    Text { textFormat: Text.PlainText; visible: row.elapsed.length > 0; text: row.elapsed; color: AppPalette.muted; font.pixelSize: 12 }
                }
            }

            Avatar {
                visible: row.own
                size: 30
                initial: "我"
                tone: AvatarFaces.tone("我")
                Layout.alignment: Qt.AlignTop
            }
            Item { visible: !row.own; Layout.fillWidth: true }
        }

        BusyIndicator {
            id: spinner
            objectName: "waitSpinner"
            visible: row.waiting
            running: visible
            x: row.waitInset
            y: line.y + line.implicitHeight + 5
            width: 16
            height: 16
            padding: 0
            Accessible.name: "助手已读，等待回复"
        }
    }
}
