import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Voice
import Nembra.RoomInfo

// The conversation details of one room: members with their roles, linked tasks, the files and the
// activity of the loaded messages. The caller owns the tab; rows close the panel and lead on.
Item {
    id: panel
    required property var workspace
    required property string roomId
    property string tab: "成员"
    signal tabChosen(string tab)
    signal closeRequested()
    signal jumpRequested(string messageId)

    objectName: "roomInfo"
    implicitWidth: 334
    // Tall enough for the members and the reminder form, when the window has the room; the lists scroll
    // in whatever height the panel is given.
    implicitHeight: Math.max(346, Math.min(600, column.implicitHeight - stack.implicitHeight
                                            + (stack.currentIndex === 0 ? members.contentHeight : 0)))

    RoomInfoModel {
        id: info
        workspace: panel.workspace
        roomId: panel.roomId
        tab: panel.tab
        onTabChosen: chosen => panel.tabChosen(chosen)
        onCloseRequested: panel.closeRequested()
        onJumpRequested: message => panel.jumpRequested(message)
        onShownTabChanged: tabs.currentIndex = info.tabs.indexOf(info.shownTab)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "roomInfoTitle"
                Layout.fillWidth: true
                text: info.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppPalette.primaryText
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            QuietButton {
                objectName: "roomInfoBack"
                text: "返回聊天"
                onClicked: info.close()
            }
        }

        TabBar {
            id: tabs
            spacing: 2
            background: Rectangle { radius: 6; color: AppPalette.canvas }
            objectName: "roomInfoTabs"
            Layout.fillWidth: true
            Accessible.name: "会话详情"
            currentIndex: info.tabs.indexOf(info.shownTab)
            Repeater {
                model: info.tabs
                TabButton {
                    id: segment
                    required property string modelData
                    required property int index
                    objectName: "roomInfoTab" + index
                    text: modelData
                    font.pixelSize: 12
                    onClicked: info.choose(modelData)
                    contentItem: Text {
                        text: segment.text
                        textFormat: Text.PlainText
                        font: segment.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: segment.checked ? AppPalette.primaryText : AppPalette.muted
                    }
                    background: Rectangle {
                        radius: 5
                        color: segment.checked ? AppPalette.chosen : AppPalette.canvas
                    }
                }
            }
        }

        StackLayout {
            id: stack
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: info.tabs.indexOf(info.shownTab)

            // The members and an assistant's reminders scroll as one column.
            ListView {
                id: members
                objectName: "roomInfoMembers"
                clip: true
                spacing: 10
                model: info.members
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                header: InfoCaption { text: info.membersHeader; bottomPadding: 10 }
                delegate: RowLayout {
                    id: memberRow
                    required property string title
                    required property string detail
                    required property string side
                    required property var pictures
                    required property int index
                    objectName: "roomInfoMember" + index
                    width: ListView.view.width
                    spacing: 8
                    Avatar { workspace: panel.workspace; name: memberRow.title; pictures: memberRow.pictures; size: 30 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: memberRow.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppPalette.primaryText
                            font.pixelSize: 13
                        }
                        InfoCaption { Layout.fillWidth: true; text: memberRow.detail; elide: Text.ElideRight }
                    }
                    InfoCaption { text: memberRow.side }
                }
                footer: Column {
                    id: reminders
                    width: ListView.view.width
                    Repeater {
                        model: info.reminder ? [info.reminder] : []
                        Column {
                            id: reminderBlock
                            required property var modelData
                            objectName: "roomInfoReminders"
                            width: reminders.width
                            topPadding: 10
                            spacing: 10
                            Rectangle { width: parent.width; height: 1; color: AppPalette.divider }
                            ReminderForm { width: parent.width; settings: reminderBlock.modelData }
                        }
                    }
                }
            }

            Item {
                InfoCaption {
                    objectName: "roomInfoNoTasks"
                    visible: taskList.count === 0
                    text: "暂无关联任务"
                    font.pixelSize: 13
                }
                ListView {
                    id: taskList
                    objectName: "roomInfoTasks"
                    anchors.fill: parent
                    clip: true
                    spacing: 10
                    model: info.tasks
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: InfoButton {
                        id: taskRow
                        required property string key
                        required property string title
                        required property string detail
                        required property string side
                        required property string note
                        required property string symbol
                        required property int index
                        objectName: "roomInfoTask" + index
                        width: ListView.view.width
                        Accessible.name: title
                        onClicked: info.openTask(key)
                        ColumnLayout {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: 3
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Icon {
                                    Layout.alignment: Qt.AlignTop
                                    name: Symbols.icon(taskRow.symbol)
                                    size: 14
                                    color: AppPalette.muted
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: taskRow.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: AppPalette.primaryText
                                    font.pixelSize: 13
                                }
                                InfoCaption { Layout.alignment: Qt.AlignTop; text: taskRow.side }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                InfoCaption { Layout.fillWidth: true; text: taskRow.detail; elide: Text.ElideRight; color: AppPalette.muted }
                                InfoCaption { objectName: "roomInfoProgress"; text: taskRow.note; visible: text.length > 0; color: AppPalette.muted }
                            }
                        }
                    }
                }
            }

            ListView {
                objectName: "roomInfoFiles"
                clip: true
                spacing: 10
                model: info.files
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                header: InfoCaption { text: info.filesHeader; bottomPadding: 10 }
                delegate: ColumnLayout {
                    id: fileRow
                    required property string key
                    required property string title
                    required property string detail
                    required property string side
                    required property string note
                    required property string symbol
                    required property string label
                    required property int index
                    width: ListView.view.width
                    spacing: 2
                    FileRow {
                        objectName: "roomInfoFile" + fileRow.index
                        Layout.fillWidth: true
                        name: fileRow.title
                        detail: fileRow.detail
                        symbol: fileRow.symbol
                        label: fileRow.label
                        onActivated: info.openFile(fileRow.key)
                    }
                    InfoCaption {
                        Layout.fillWidth: true
                        text: fileRow.note + " " + fileRow.side
                        elide: Text.ElideRight
                        color: AppPalette.muted
                    }
                }
                footer: Item {
                    width: ListView.view.width
                    height: older.visible ? older.implicitHeight + 10 : 0
                    QuietButton {
                        id: older
                        objectName: "roomInfoOlder"
                        y: 10
                        visible: info.olderOffered
                        enabled: info.olderEnabled
                        text: "加载更早消息"
                        onClicked: info.loadOlder()
                    }
                }
            }

            ListView {
                objectName: "roomInfoActivity"
                clip: true
                spacing: 10
                model: info.activity
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                header: InfoCaption { text: info.activityHeader; bottomPadding: 10 }
                delegate: InfoButton {
                    id: activityRow
                    required property string key
                    required property string title
                    required property string detail
                    required property string side
                    required property var pictures
                    required property int index
                    objectName: "roomInfoActivity" + index
                    width: ListView.view.width
                    Accessible.name: title + "，" + detail
                    onClicked: info.openActivity(key)
                    RowLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 8
                        Avatar {
                            Layout.alignment: Qt.AlignTop
                            workspace: panel.workspace
                            name: activityRow.title
                            pictures: activityRow.pictures
                            size: 26
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    Layout.fillWidth: true
                                    text: activityRow.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: AppPalette.primaryText
                                    font.pixelSize: 13
                                }
                                InfoCaption { text: activityRow.side }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: activityRow.detail
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppPalette.muted
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }

        TextEdit {
            objectName: "roomInfoRoomId"
            Layout.fillWidth: true
            text: panel.roomId
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            clip: true
            color: AppPalette.muted
            font.pixelSize: 11
        }
    }
}
