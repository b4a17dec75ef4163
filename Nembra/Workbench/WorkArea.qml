import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Workbench
import Nembra.DependencyMap
import Nembra.TaskActions

// The work section: the page tabs with the refresh button, the notice bar of task operations, and the
// page: the task board or the open task, or a file library.
Item {
    id: page
    property QtObject workspace

    WorkArea { id: area; workspace: page.workspace }

    Rectangle { anchors.fill: parent; color: AppPalette.surface }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 55
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 4

            ToolButton {
                objectName: "workBack"
                visible: area.canGoBack
                Accessible.name: "返回"
                onClicked: area.goBack()
                contentItem: Icon { name: Symbols.icon("chevron.left"); color: AppPalette.primaryText; size: 16 }
                background: Item {}
            }
            Repeater {
                model: area.tabs
                delegate: Item {
                    required property string modelData
                    required property int index
                    objectName: "workTab" + index
                    implicitWidth: tabText.implicitWidth + 24
                    Layout.preferredHeight: 55
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: area.page === index
                    KeyActivation { onActivated: area.clickTab(index) }
                    Text {
                        textFormat: Text.PlainText
                        id: tabText
                        anchors.centerIn: parent
                        text: modelData
                        font.pixelSize: 14
                        color: area.page === index ? AppPalette.primaryText : AppPalette.muted
                    }
                    Rectangle {
                        visible: area.page === index
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: AppPalette.tabIndicator
                    }
                    MouseArea { anchors.fill: parent; onClicked: area.clickTab(index) }
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "workRefresh"
                Accessible.name: "刷新"
                onClicked: area.refresh()
                background: Item {}
                contentItem: Row {
                    spacing: 5
                    Icon { name: Symbols.icon("arrow.clockwise"); color: AppPalette.primaryText; size: 14; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: "刷新"; font.pixelSize: 13; color: AppPalette.primaryText; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppPalette.divider }

        Rectangle {
            objectName: "taskNotice"
            visible: area.noticeShown
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            color: AppPalette.canvas
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: 8
                Spinner {
                    objectName: "noticeSpinner"
                    visible: area.changingTask
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Text {
                    objectName: "noticeText"
                    text: area.noticeText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppPalette.primaryText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "closeNotice"
                    visible: !area.changingTask
                    Accessible.name: "关闭提示"
                    onClicked: area.closeNotice()
                    background: Item {}
                    contentItem: Icon { name: Symbols.icon("xmark"); color: AppPalette.muted; size: 12 }
                }
            }
        }

        Loader {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: area.page !== 0 ? library : (area.taskOpen ? task : board)
        }
    }

    Component { id: board; TaskBoard { board: area.board; workspace: page.workspace } }

    Component {
        id: task
        ColumnLayout {
            id: taskPage
            objectName: "taskPage"
            // The description and the Trace group stay open or closed for the panel's life, through its reloads.
            property bool descriptionOpen: false
            property bool traceOpen: false
            spacing: 9
            Connections {
                target: area
                function onPanelChanged() { taskPage.descriptionOpen = false; taskPage.traceOpen = false }
            }
            ToolButton {
                objectName: "backToBoard"
                Layout.leftMargin: 20
                Layout.topMargin: 12
                Accessible.name: "返回看板"
                onClicked: area.showTaskBoard()
                background: Item {}
                contentItem: Row {
                    spacing: 4
                    Icon { name: Symbols.icon("chevron.left"); color: AppPalette.primaryText; size: 14; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: "返回看板"; font.pixelSize: 13; color: AppPalette.primaryText; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "taskTitle"
                    Layout.fillWidth: true
                    text: area.taskTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 19
                    font.weight: Font.Medium
                    color: AppPalette.primaryText
                }
                Text {
                    objectName: "taskStage"
                    text: area.taskStage
                    textFormat: Text.PlainText
                    font.pointSize: 13
                    color: area.taskStageColor
                }
            }
            // The tabs and the actions share a row while they fit, else the actions go below the tabs.
            GridLayout {
                id: controls
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                columns: panelTabRow.implicitWidth + actionRow.implicitWidth + columnSpacing <= width ? 2 : 1
                columnSpacing: 8
                rowSpacing: 4
                Row {
                    id: panelTabRow
                    spacing: 4
                    Layout.fillWidth: true
                    Repeater {
                        model: area.panelTabs
                        delegate: Item {
                            required property string modelData
                            objectName: "panelTab-" + modelData
                            width: panelTabText.implicitWidth + 20
                            height: 30
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData
                            Accessible.selectable: true
                            Accessible.selected: area.panelTab === modelData
                            KeyActivation { onActivated: area.chooseTab(modelData) }
                            Text {
                                id: panelTabText
                                anchors.centerIn: parent
                                text: modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: area.panelTab === modelData ? AppPalette.primaryText : AppPalette.muted
                            }
                            Rectangle {
                                visible: area.panelTab === modelData
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 2
                                color: AppPalette.tabIndicator
                            }
                            MouseArea { anchors.fill: parent; onClicked: area.chooseTab(modelData) }
                        }
                    }
                }
                RowLayout {
                    id: actionRow
                    objectName: "panelActions"
                    spacing: 4
                    Layout.alignment: controls.columns === 2 ? Qt.AlignRight : Qt.AlignLeft
                    ToolButton {
                        objectName: "enterTaskRoom"
                        visible: area.panel !== null && area.panel.roomShown
                        Accessible.name: "进入任务房间"
                        ToolTip.visible: hovered
                        ToolTip.text: "进入任务房间"
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 24
                        background: Item {}
                        contentItem: Icon { name: Symbols.icon("text.bubble"); color: AppPalette.primaryText; size: 16 }
                        onClicked: area.panel.enterRoom()
                    }
                    ToolButton {
                        objectName: "enterSource"
                        visible: area.panel !== null && area.panel.sourceShown
                        Accessible.name: area.panel ? area.panel.sourceLabel : ""
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 24
                        background: Item {}
                        contentItem: Icon { name: Symbols.icon("arrowshape.turn.up.left"); color: AppPalette.primaryText; size: 16 }
                        onClicked: area.panel.enterSource()
                    }
                    TaskActionsMenu {
                        workspace: page.workspace
                        panel: area.panel
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 24
                    }
                }
            }
            // What failed to load stands above every tab, with the one way to load it again.
            ColumnLayout {
                objectName: "panelErrors"
                visible: area.panel !== null && area.panel.errors.length > 0
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 6
                // The lists a reload makes afresh sit in positioners: Qt 6.4's layouts keep pointers to
                // items that a regenerating Repeater deletes during polish.
                Column {
                    id: errorLines
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: area.panel ? area.panel.errors : []
                        delegate: Text {
                            required property string modelData
                            required property int index
                            objectName: "panelError" + index
                            width: errorLines.width
                            text: modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: AppPalette.danger
                        }
                    }
                }
                QuietButton {
                    objectName: "panelRetry"
                    text: "重试"
                    onClicked: area.panel.retry()
                }
            }
            Flickable {
                id: panelScroll
                objectName: "panelScroll"
                visible: area.panelTab !== "事件"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: panelContent.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                interactive: contentHeight > height
                // Each tab opens at its top, not at the offset the tab before was left at.
                readonly property string tab: area.panelTab
                onTabChanged: contentY = 0
                ColumnLayout {
                    id: panelContent
                    x: 20
                    y: 8
                    width: panelScroll.width - 40
                    Column {
                        id: overview
                        objectName: "taskOverview"
                        visible: area.panelTab === "概要"
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            model: area.panel ? area.panel.sections : []
                            delegate: TaskSection {
                                required property var modelData
                                width: overview.width
                                section: modelData
                                panel: area.panel
                                expanded: taskPage.descriptionOpen
                                onToggled: taskPage.descriptionOpen = !taskPage.descriptionOpen
                            }
                        }
                    }
                    DependencyMap {
                        objectName: "taskMap"
                        visible: area.panelTab === "拓扑"
                        Layout.fillWidth: true
                        workspace: page.workspace
                        task: visible ? area.taskID : ""
                    }
                }
            }
            // The history scrolls lazily on its own, however long it is; the Trace group follows it.
            ListView {
                id: eventList
                objectName: "taskEvents"
                visible: area.panelTab === "事件"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                topMargin: 8
                bottomMargin: 24
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: visible && area.panel ? area.panel.events : []
                // A Text sized from its own implicit height loops: the wrapper takes the size.
                header: Item {
                    width: ListView.view.width
                    height: eventList.count === 0 ? noEvents.implicitHeight + 8 : 0
                    Text {
                        id: noEvents
                        x: 20
                        visible: eventList.count === 0
                        text: "暂无事件"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: AppPalette.muted
                    }
                }
                delegate: ColumnLayout {
                    width: ListView.view.width - 40
                    x: 20
                    required property var modelData
                    required property int index
                    objectName: "taskEvent" + index
                    spacing: 6
                    Row {
                        spacing: 6
                        Icon { name: Symbols.icon("clock"); color: AppPalette.muted; size: 13; anchors.verticalCenter: parent.verticalCenter }
                        PanelText { objectName: "taskEventTitle" + index; text: modelData.title; font.pixelSize: 13 }
                    }
                    PanelText {
                        objectName: "taskEventDetail" + index
                        text: modelData.detail
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 11
                        color: AppPalette.muted
                        Layout.fillWidth: true
                    }
                    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppPalette.divider }
                }
                footer: ColumnLayout {
                    x: 20
                    width: eventList.width - 40
                    spacing: 8
                    Item {
                        objectName: "traceToggle"
                        visible: area.panel !== null && area.panel.traceShown
                        Layout.fillWidth: true
                        implicitHeight: 28
                        Accessible.role: Accessible.Button
                        Accessible.name: "Trace"
                        KeyActivation { onActivated: taskPage.traceOpen = !taskPage.traceOpen }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Icon { name: Symbols.icon(taskPage.traceOpen ? "chevron.down" : "chevron.right"); color: AppPalette.muted; size: 12; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: "Trace"; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.Medium; color: AppPalette.primaryText }
                        }
                        MouseArea { anchors.fill: parent; onClicked: taskPage.traceOpen = !taskPage.traceOpen }
                    }
                    Loader {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        active: area.panel !== null && area.panel.traceShown && taskPage.traceOpen && area.panelTab === "事件"
                        sourceComponent: ColumnLayout {
                            objectName: "traceView"
                            spacing: 10
                            Component.onCompleted: area.panel.loadTrace()
                            Spinner { visible: area.panel.traceState === "loading"; Layout.preferredWidth: 18; Layout.preferredHeight: 18 }
                            Text {
                                objectName: "traceError"
                                visible: area.panel.traceState === "error"
                                text: area.panel.traceError
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: AppPalette.muted
                                Layout.fillWidth: true
                            }
                            QuietButton { objectName: "traceRetry"; visible: area.panel.traceState === "error"; text: "重试"; onClicked: area.panel.loadTrace() }
                            Text {
                                visible: area.panel.traceState === "rows" && area.panel.traceRows.length === 0
                                text: "暂无 Trace 记录"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: AppPalette.primaryText
                            }
                            Column {
                                id: traceList
                                Layout.fillWidth: true
                                spacing: 10
                                Repeater {
                                    model: area.panel.traceState === "rows" ? area.panel.traceRows : []
                                    delegate: ColumnLayout {
                                        id: traceRow
                                        required property var modelData
                                        required property int index
                                        property bool open: false
                                        width: traceList.width
                                        spacing: 4
                                        Item {
                                            objectName: "traceRow" + traceRow.index
                                            Layout.fillWidth: true
                                            implicitHeight: 24
                                            Accessible.role: Accessible.Button
                                            Accessible.name: traceRow.modelData.title
                                            KeyActivation { onActivated: traceRow.open = !traceRow.open }
                                            Row {
                                                anchors.verticalCenter: parent.verticalCenter
                                                spacing: 6
                                                Icon { name: Symbols.icon(traceRow.open ? "chevron.down" : "chevron.right"); color: AppPalette.muted; size: 11; anchors.verticalCenter: parent.verticalCenter }
                                                Text { text: traceRow.modelData.title; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText }
                                            }
                                            MouseArea { anchors.fill: parent; onClicked: traceRow.open = !traceRow.open }
                                        }
                                        // The whole trace is one text, so that a selection spans all its lines; it
                                        // scrolls inside a capped block.
                                        QuietButton {
                                            objectName: "traceCopy" + traceRow.index
                                            visible: traceRow.open
                                            text: "复制"
                                            Accessible.name: "复制 Trace " + traceRow.modelData.title
                                            implicitHeight: 24
                                            font.pixelSize: 12
                                            onClicked: {
                                                traceText.selectAll()
                                                traceText.copy()
                                                traceText.deselect()
                                            }
                                        }
                                        Flickable {
                                            id: traceScroll
                                            visible: traceRow.open
                                            Layout.fillWidth: true
                                            Layout.preferredHeight: Math.min(contentHeight, 480)
                                            clip: true
                                            contentWidth: width
                                            contentHeight: traceText.implicitHeight
                                            boundsBehavior: Flickable.StopAtBounds
                                            interactive: contentHeight > height
                                            ScrollBar.vertical: ScrollBar {}
                                            PanelText {
                                                id: traceText
                                                objectName: "traceJSON" + traceRow.index
                                                width: traceScroll.width
                                                text: traceRow.open ? traceRow.modelData.json : ""
                                                wrapMode: TextEdit.Wrap
                                                font.pixelSize: 12
                                                font.family: "monospace"
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: library
        Loader {
            function load() {
                setSource("qrc:/qt/qml/Nembra/Library/LibraryPage.qml",
                          { workspace: page.workspace, page: area.libraryPage })
            }
            Component.onCompleted: load()
            Connections {
                target: area
                function onRefreshTokenChanged() { load() }
                function onChanged() { if (area.libraryPage.length > 0 && item && item.page !== area.libraryPage) load() }
            }
        }
    }
}
