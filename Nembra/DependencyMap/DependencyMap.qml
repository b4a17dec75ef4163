import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.DependencyMap

// The dependency map of one task: the zoomable diagram with its toolbar, the legend and notices, the
// selected node's header, summary or outputs, and the node list. The presenter holds every rule.
ColumnLayout {
    id: root
    property QtObject workspace
    // The record id of the panel's task.
    property string task
    readonly property alias presenter: map
    property bool listOpen: false
    spacing: 10

    function tone(name) {
        switch (name) {
        case "completed": return AppPalette.completed
        case "running": return AppPalette.running
        case "pendingTool": return AppPalette.pendingTool
        case "danger": return AppPalette.danger
        }
        return AppPalette.muted
    }

    MapPresenter {
        id: map
        workspace: root.workspace
        task: root.task
        canvasWidth: canvas.width
        canvasHeight: canvas.height
        onCentreOn: (x, y) => {
            scroll.contentX = Math.max(0, Math.min(scroll.contentWidth - scroll.width, x - scroll.width / 2))
            scroll.contentY = Math.max(0, Math.min(scroll.contentHeight - scroll.height, y - scroll.height / 2))
        }
    }

    Rectangle {
        id: canvas
        objectName: "mapCanvas"
        Layout.fillWidth: true
        Layout.preferredHeight: 245
        radius: 10
        color: AppPalette.canvas
        clip: true

        RowLayout {
            id: toolbar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 9
            anchors.rightMargin: 9
            height: 34
            spacing: 8
            Text {
                objectName: "mapToolbarText"
                text: map.toolbarText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppPalette.primaryText
            }
            Item { Layout.fillWidth: true }
            QuietButton { objectName: "mapFit"; text: "适配"; implicitHeight: 22; font.pixelSize: 12; onClicked: map.fit() }
            ToolButton {
                objectName: "mapZoomOut"
                Accessible.name: "缩小"
                enabled: map.canZoomOut
                onClicked: map.zoomOut()
                background: Item {}
                contentItem: Icon { name: Symbols.icon("minus"); color: parent.enabled ? AppPalette.primaryText : AppPalette.muted; size: 14 }
            }
            Text {
                objectName: "mapPercent"
                text: map.percent
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.family: "monospace"
                color: AppPalette.muted
            }
            ToolButton {
                objectName: "mapZoomIn"
                Accessible.name: "放大"
                enabled: map.canZoomIn
                onClicked: map.zoomIn()
                background: Item {}
                contentItem: Icon { name: Symbols.icon("plus"); color: parent.enabled ? AppPalette.primaryText : AppPalette.muted; size: 14 }
            }
        }

        Flickable {
            id: scroll
            objectName: "mapScroll"
            anchors.top: toolbar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            // The drawing plus the bars that stand over its edges, so that no card stays under a bar.
            contentWidth: map.contentWidth + (verticalBar.policy === ScrollBar.AlwaysOn ? verticalBar.width : 0)
            contentHeight: map.contentHeight + (horizontalBar.policy === ScrollBar.AlwaysOn ? horizontalBar.height : 0)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.horizontal: ScrollBar {
                id: horizontalBar
                objectName: "mapHorizontalBar"
                policy: map.contentWidth > scroll.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ScrollBar.vertical: ScrollBar {
                id: verticalBar
                policy: map.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            function tellViewport() { map.setViewport(contentX, contentY, width, height) }
            onContentXChanged: tellViewport()
            onContentYChanged: tellViewport()
            onWidthChanged: tellViewport()
            onHeightChanged: tellViewport()
            Component.onCompleted: tellViewport()

            MapEdges {
                objectName: "mapEdges"
                map: map
                x: scroll.contentX
                y: scroll.contentY
                width: scroll.width
                height: scroll.height
                originX: scroll.contentX
                originY: scroll.contentY
                primary: AppPalette.primaryText
                secondary: AppPalette.muted
                Accessible.ignored: true
            }
            Repeater {
                model: map.cards
                delegate: MapCard {
                    objectName: "mapCard-" + model.record
                    workspace: root.workspace
                    x: model.rect.x
                    y: model.rect.y
                    width: model.rect.width
                    height: model.rect.height
                    title: model.title
                    symbol: model.symbol
                    accent: model.accent
                    tone: root.tone(model.tone)
                    name: model.name
                    pictures: model.pictures
                    tag: model.tag
                    label: model.label
                    selected: model.selected
                    onActivated: map.select(model.record)
                }
            }
        }
        PinchHandler {
            id: pinch
            target: null
            property real last: 1
            onActiveScaleChanged: if (active) { last = activeScale; map.pinch(activeScale) }
            onActiveChanged: if (!active) { map.endPinch(last); last = 1 }
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: (event) => map.wheel(event.angleDelta.y)
        }
    }

    Flickable {
        objectName: "mapLegend"
        Layout.fillWidth: true
        Layout.preferredHeight: legendRow.implicitHeight
        contentWidth: legendRow.implicitWidth
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Row {
            id: legendRow
            spacing: 12
            Repeater {
                model: map.legend
                delegate: Row {
                    required property var modelData
                    spacing: 4
                    Rectangle { width: 7; height: 7; radius: 3.5; color: root.tone(modelData.tone); anchors.verticalCenter: parent.verticalCenter }
                    Text { text: modelData.text; textFormat: Text.PlainText; font.pixelSize: 11; color: AppPalette.primaryText }
                }
            }
            Text { text: "箭头指向后续节点"; textFormat: Text.PlainText; font.pixelSize: 11; color: AppPalette.muted }
        }
    }
    Text {
        objectName: "mapCycleNotice"
        visible: map.cycleShown
        text: "部分节点受循环依赖影响，仍可从列表查看。"
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: AppPalette.pendingTool
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "mapUnresolvedNotice"
        visible: map.unresolvedText.length > 0
        text: map.unresolvedText
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: AppPalette.muted
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "mapSelectedTitle"
            text: map.selectedTitle
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: AppPalette.primaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        QuietButton { objectName: "mapOpenDetails"; visible: map.openShown; text: "打开详情"; implicitHeight: 24; font.pixelSize: 12; onClicked: map.openDetails() }
    }

    Row {
        objectName: "mapTabs"
        Accessible.name: "节点信息"
        spacing: 0
        Repeater {
            model: map.tabs
            delegate: Rectangle {
                required property string modelData
                required property int index
                objectName: "mapTab" + index
                width: tabText.implicitWidth + 24
                height: 26
                radius: 6
                color: map.tab === modelData ? AppPalette.surface : AppPalette.canvas
                border.color: AppPalette.divider
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Text { id: tabText; anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText }
                MouseArea { anchors.fill: parent; onClicked: map.chooseTab(modelData) }
            }
        }
    }

    ColumnLayout {
        objectName: "mapSummary"
        visible: map.tab !== map.tabs[1] && map.tab !== map.tabs[2]
        Layout.fillWidth: true
        spacing: 10
        Text { objectName: "mapSummaryText"; text: map.summaryText; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText }
        // A positioner, not the layout: every selection makes these lines afresh, and Qt 6.4's layouts
        // keep pointers to items that a regenerating Repeater deletes during polish.
        Column {
            id: neighbours
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: [{ label: "上游", nodes: map.upstream, name: "mapUpstream" }, { label: "下游", nodes: map.downstream, name: "mapDownstream" }]
                delegate: RowLayout {
                    required property var modelData
                    objectName: modelData.name
                    spacing: 8
                    width: neighbours.width
                    Text { text: modelData.label; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.muted; Layout.alignment: Qt.AlignTop }
                    Text { visible: modelData.nodes.length === 0; text: "无"; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText; Layout.alignment: Qt.AlignTop }
                    Column {
                        spacing: 5
                        Layout.fillWidth: true
                        Repeater {
                            model: modelData.nodes
                            delegate: Text {
                                required property var modelData
                                objectName: "mapLink-" + modelData.id
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: AppPalette.actionPrimary
                                Accessible.role: Accessible.Link
                                Accessible.name: modelData.title
                                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: map.select(parent.modelData.id) }
                            }
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "mapFiles"
        visible: !summaryShown()
        function summaryShown() { return map.tab !== map.tabs[1] && map.tab !== map.tabs[2] }
        Layout.fillWidth: true
        spacing: 6
        Spinner { visible: map.files && map.files.loading; Layout.preferredWidth: 18; Layout.preferredHeight: 18 }
        Text { objectName: "mapFilesEmpty"; visible: map.files && map.files.empty; text: "暂无节点产物"; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.muted }
        Repeater {
            model: map.files
            delegate: Loader {
                id: entry
                required property string kind
                required property string text
                required property string task
                required property string name
                required property string detail
                required property string icon
                required property string path
                required property string label
                required property int index
                Layout.fillWidth: true
                sourceComponent: kind === "file" ? fileRow : (kind === "title" ? fileTitle : reloadLine)
                Component {
                    id: fileRow
                    FileRow { objectName: "mapFile-" + entry.index; name: entry.name; detail: entry.detail; symbol: entry.icon; path: entry.path; label: entry.label; onActivated: map.files.open(entry.index) }
                }
                Component {
                    id: fileTitle
                    Text { text: entry.text; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.muted }
                }
                Component {
                    id: reloadLine
                    QuietButton { objectName: "mapReload-" + entry.task; text: entry.text; onClicked: map.files.reload(entry.task) }
                }
            }
        }
    }

    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppPalette.divider }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Item {
            objectName: "mapListToggle"
            Layout.fillWidth: true
            implicitHeight: 28
            Accessible.role: Accessible.Button
            Accessible.name: map.listTitle
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon { name: Symbols.icon(root.listOpen ? "chevron.down" : "chevron.right"); color: AppPalette.muted; size: 12; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "mapListTitle"; text: map.listTitle; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText }
            }
            MouseArea { anchors.fill: parent; onClicked: root.listOpen = !root.listOpen }
        }
        Repeater {
            model: root.listOpen ? map.nodeList : null
            delegate: Item {
                id: listRow
                required property string record
                required property string title
                required property string stage
                required property bool selected
                objectName: "mapRow-" + record
                Layout.fillWidth: true
                implicitHeight: rowContent.implicitHeight + 10
                Accessible.role: Accessible.Button
                Accessible.name: title
                RowLayout {
                    id: rowContent
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Icon { name: Symbols.icon(selected ? "checkmark.circle.fill" : "circle"); color: selected ? AppPalette.actionPrimary : AppPalette.muted; size: 14 }
                    Text { text: title; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.primaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    Text { text: stage; textFormat: Text.PlainText; font.pixelSize: 11; color: AppPalette.muted }
                }
                MouseArea { anchors.fill: parent; onClicked: map.select(listRow.record) }
            }
        }
    }
}
