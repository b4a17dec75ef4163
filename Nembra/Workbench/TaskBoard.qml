import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Workbench
import Nembra.TaskActions

// The task board: the filter bar over the stage groups, and in the archive view the archived rooms
// that hold no task.
Item {
    id: view
    required property BoardModel board
    property QtObject workspace
    clip: true

    // Brings the column of the last opened card to the top, with the card at the top of its column.
    function bringBackTop() {
        const stage = board.topStage()
        if (stage < 0)
            return
        for (const group of [flowGroup, attentionGroup, cancelledGroup]) {
            const column = group.columnOf(stage)
            if (column) {
                const y = column.mapToItem(groups, 0, 0).y
                scroll.contentY = Math.max(0, Math.min(y, scroll.contentHeight - scroll.height))
                column.showTop()
                return
            }
        }
    }

    // A new search brings its first column of matches into view, at its first card.
    function showMatches() {
        Qt.callLater(() => {
            for (const group of [flowGroup, attentionGroup, cancelledGroup]) {
                const column = group.visible ? group.firstFilled() : null
                if (column) {
                    const top = column.mapToItem(groups, 0, 0).y
                    const bottom = top + column.height
                    if (top < scroll.contentY || bottom > scroll.contentY + scroll.height)
                        scroll.contentY = Math.max(0, Math.min(top, scroll.contentHeight - scroll.height))
                    column.showFirst()
                    return
                }
            }
        })
    }

    Component.onCompleted: {
        board.shown()
        Qt.callLater(bringBackTop)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "boardFilters"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10

            Row {
                spacing: 6
                Icon { name: Symbols.icon("rectangle.split.3x1"); color: AppPalette.primaryText; size: 16; anchors.verticalCenter: parent.verticalCenter }
                Text { textFormat: Text.PlainText; text: "任务看板"; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppPalette.primaryText; anchors.verticalCenter: parent.verticalCenter }
            }
            Item { Layout.fillWidth: true }
            TextField {
                objectName: "boardSearch"
                Layout.minimumWidth: 140
                Layout.preferredWidth: 320
                Layout.maximumWidth: 320
                Layout.fillWidth: true
                implicitHeight: 28
                text: view.board.query
                placeholderText: view.board.searchPlaceholder
                placeholderTextColor: AppPalette.muted
                color: AppPalette.primaryText
                font.pixelSize: 12
                selectByMouse: true
                Accessible.name: "搜索任务"
                onTextEdited: {
                    view.board.query = text
                    view.showMatches()
                }
                background: Rectangle { radius: 6; color: AppPalette.surface; border.color: AppPalette.divider }
            }
            ComboBox {
                id: projectPicker
                objectName: "projectPicker"
                Layout.maximumWidth: 170
                Layout.preferredWidth: 170
                implicitHeight: 28
                font.pixelSize: 12
                model: view.board.projectOptions
                textRole: "label"
                valueRole: "value"
                currentIndex: view.board.projectIndex
                displayText: view.board.projectLabel
                Accessible.name: "筛选项目"
                onActivated: (index) => view.board.chooseProject(index)
                // Long team and project names end in an ellipsis, in the field and in the list.
                contentItem: Text {
                    objectName: "projectPickerText"
                    leftPadding: 8
                    rightPadding: projectPicker.indicator.width + 4
                    text: projectPicker.displayText
                    textFormat: Text.PlainText
                    font: projectPicker.font
                    color: AppPalette.primaryText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    highlighted: projectPicker.highlightedIndex === index
                    contentItem: Text {
                        text: modelData.label
                        textFormat: Text.PlainText
                        font: projectPicker.font
                        color: AppPalette.primaryText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            ToolButton {
                objectName: "sortButton"
                Accessible.name: "按创建时间排序"
                ToolTip.visible: hovered
                ToolTip.text: view.board.sortTooltip
                onClicked: view.board.toggleOrder()
                contentItem: Icon { name: Symbols.icon("arrow.up.arrow.down"); color: AppPalette.primaryText; size: 14 }
                background: Rectangle { radius: 6; color: parent.down ? AppPalette.chosen : "transparent" }
            }
            Button {
                objectName: "archiveToggle"
                checkable: true
                checked: view.board.archive
                text: "归档"
                font.pixelSize: 12
                implicitHeight: 28
                onToggled: view.board.archive = checked
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: parent.text
                    font: parent.font
                    color: AppPalette.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 6
                    color: parent.checked ? AppPalette.chosen : AppPalette.surface
                    border.color: AppPalette.divider
                }
            }
            ComboBox {
                objectName: "scopePicker"
                visible: view.board.archive
                implicitHeight: 28
                font.pixelSize: 12
                model: view.board.scopeOptions
                currentIndex: view.board.scopeIndex
                Accessible.name: "归档范围"
                onActivated: (index) => view.board.scopeIndex = index
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Nothing of the board reaches over the filter bar, whatever its scroll after a change.
            clip: true

            ContentPlaceholder {
                objectName: "boardEmpty"
                anchors.fill: parent
                visible: view.board.emptyShown
                icon: Symbols.icon("briefcase")
                title: view.board.emptyTitle
                description: ""
            }

            Flickable {
                id: scroll
                objectName: "boardScroll"
                anchors.fill: parent
                visible: !view.board.emptyShown
                clip: true
                contentWidth: width
                contentHeight: groups.height + 16
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Binding { target: view.board; property: "width"; value: scroll.width }

                Column {
                    id: groups
                    x: 16
                    width: scroll.width - 32
                    spacing: 18

                    BoardGroup {
                        id: flowGroup
                        objectName: "flowGroup"
                        visible: view.board.groupsShown
                        board: view.board
                        title: "任务流程"
                        columns: view.board.columns
                        stages: view.board.flow
                    }
                    BoardGroup {
                        id: attentionGroup
                        objectName: "attentionGroup"
                        visible: view.board.groupsShown
                        board: view.board
                        title: "需要关注"
                        columns: view.board.attentionColumns
                        stages: view.board.attention
                    }
                    BoardGroup {
                        id: cancelledGroup
                        objectName: "cancelledGroup"
                        visible: view.board.groupsShown && view.board.cancelled.length > 0
                        board: view.board
                        title: "已取消"
                        columns: view.board.columns
                        stages: view.board.cancelled
                    }
                    Repeater {
                        model: view.board.archivedRooms
                        delegate: RowLayout {
                            required property var modelData
                            width: groups.width
                            ToolButton {
                                objectName: "archivedRoom"
                                Accessible.name: modelData.title
                                ToolTip.visible: hovered
                                ToolTip.text: modelData.room
                                onClicked: view.board.openRoom(modelData.room)
                                background: Item {}
                                contentItem: Text {
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: AppPalette.primaryText
                                }
                            }
                            Item { Layout.fillWidth: true }
                            TaskActionsMenu {
                                workspace: view.workspace
                                archivedRoom: modelData.room
                                roomTitle: modelData.title
                            }
                        }
                    }
                }
            }
        }
    }
}
