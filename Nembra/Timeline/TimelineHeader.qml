import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.ManagerInputs

// The room's header: the way back and to other rooms, the room's name and its tools.
Item {
    id: header
    required property RoomTimeline timeline
    // The compact layout's room-list popover is open: the header's own state, read by nothing else.
    property bool roomsOpen: false
    property RoomList rooms: null
    implicitHeight: 54

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        ReturnButton { workspace: header.timeline.workspace }
        HeaderButton {
            id: roomsButton
            objectName: "roomsButton"
            visible: header.timeline.navigation === "rooms"
            iconName: Symbols.icon("sidebar.left")
            tooltip: "选择会话"
            popup: roomsPopover
            toggles: false
            onOpenRequested: header.roomsOpen = true

            Popover {
                id: roomsPopover
                objectName: "roomsPopover"
                width: 285
                padding: 0
                visible: header.roomsOpen && header.rooms !== null
                onClosed: header.roomsOpen = false
                Loader {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 395
                    active: header.rooms !== null
                    sourceComponent: RoomListView { objectName: "roomsPopoverList"; list: header.rooms }
                }
                Connections {
                    target: header.rooms
                    function onChosen() { header.roomsOpen = false }
                }
            }
        }
        HeaderButton {
            objectName: "sidebarToggle"
            visible: header.timeline.navigation === "sidebar"
            iconName: Symbols.icon("sidebar.left")
            tooltip: header.timeline.sidebarTooltip
            onClicked: header.timeline.toggleList()
        }
        Avatar {
            objectName: "roomAvatar"
            size: 34
            workspace: header.timeline.workspace
            name: header.timeline.title
            pictures: header.timeline.pictures
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Text {
                id: titleText
                objectName: "timelineTitle"
                text: header.timeline.title
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 15
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                HoverHandler { id: titleHover }
                PlainToolTip { text: header.timeline.title; shown: titleHover.hovered }
            }
            Text {
                objectName: "timelineSubtitle"
                visible: text.length > 0
                text: header.timeline.subtitle
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        SquadMenu { squads: header.timeline.managerInput ? header.timeline.squads : null }
        HeaderButton {
            objectName: "lastReadButton"
            visible: header.timeline.roomTools && header.timeline.lastReadShown
            iconName: Symbols.icon("arrow.up.to.line")
            tooltip: "上次读到这里"
            onClicked: header.timeline.jumpToBoundary()
        }
        InboxButton {
            objectName: "roomInbox"
            visible: header.timeline.roomTools
            alignTrailing: true
            tray: InboxTray { workspace: header.timeline.workspace; room: header.timeline.roomID; roomTitle: header.timeline.title }
        }
        HeaderButton {
            objectName: "searchButton"
            visible: header.timeline.roomTools
            iconName: Symbols.icon("magnifyingglass")
            tooltip: "搜索当前房间"
            onClicked: header.timeline.openSearch()
        }
        Shortcut {
            sequences: [StandardKey.Find]
            enabled: header.timeline.roomTools
            onActivated: header.timeline.openSearch()
        }
        HeaderButton {
            objectName: "teamTasksButton"
            visible: header.timeline.teamTasks
            iconName: "checklist"
            tooltip: "团队关联任务"
            onClicked: header.timeline.openDetails("任务")
        }
        NewTaskButton {
            notice: header.timeline.newTasks
            shown: header.timeline.assistantTools && notice.titles.length > 0
            onClicked: header.timeline.openTasks()
        }
        HeaderButton {
            objectName: "taskButton"
            visible: header.timeline.assistantTools
            iconName: "checklist"
            tooltip: "会话任务"
            badge: header.timeline.taskBadge
            Accessible.name: header.timeline.taskLabel
            onClicked: header.timeline.openTasks()
        }
        HeaderButton {
            objectName: "filesButton"
            visible: header.timeline.assistantTools
            iconName: "folder"
            tooltip: "会话文件"
            onClicked: header.timeline.openDetails("文件")
        }
        HeaderButton {
            id: details
            objectName: "detailsButton"
            iconName: Symbols.icon("ellipsis.circle")
            tooltip: "会话详情"
            popup: roomDetails
            toggles: false
            onOpenRequested: header.timeline.openDetails("成员")

            RoomDetails {
                id: roomDetails
                timeline: header.timeline
                x: details.width - width
            }
        }
    }
}
