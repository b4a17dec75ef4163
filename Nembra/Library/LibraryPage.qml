import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// The file library as a page: the work area's "产物" (`page` "outputs") and "我的文件" ("files") pages, or
// an attachment chooser ("chooser") whose location starts afresh each time. Everything it shows comes
// from its FileBrowser.
Item {
    id: library
    property QtObject workspace
    property string page: "files"
    readonly property FileBrowser browser: browser
    // The chooser's file, read from `browser.chosenFile` by the presenter.
    signal chosen()

    FileBrowser {
        id: browser
        workspace: library.workspace
        page: library.page
        width: library.width
        onChosen: library.chosen()
        onScrollTo: row => browser.grid ? fileGrid.positionViewAtIndex(row, GridView.Center) : fileList.positionViewAtIndex(row, ListView.Center)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            ComboBox {
                objectName: "libraryScope"
                model: browser.scopes
                textRole: "label"
                currentIndex: browser.scope
                onActivated: index => browser.chooseScope(index)
                Accessible.name: "范围"
                Layout.maximumWidth: 160
                Layout.preferredWidth: 160
            }
            TextField {
                objectName: "librarySearch"
                text: browser.search
                placeholderText: "搜索文件名或路径"
                Accessible.name: placeholderText
                placeholderTextColor: AppPalette.muted
                color: AppPalette.primaryText
                font.pixelSize: 13
                selectByMouse: true
                onTextEdited: browser.search = text
                Layout.fillWidth: true
            }
            Row {
                visible: !browser.outputs
                spacing: 1
                Layout.preferredWidth: 109
                Accessible.name: "视图"
                Repeater {
                    model: [{ value: "列表", title: "列表", symbol: "list.bullet" },
                            { value: "树形", title: "目录树", symbol: "list.bullet.indent" },
                            { value: "网格", title: "网格", symbol: "square.grid.2x2" }]
                    delegate: Button {
                        objectName: "libraryLayout" + index
                        required property var modelData
                        required property int index
                        width: 35
                        height: 28
                        checkable: true
                        checked: browser.layout === modelData.value
                        onClicked: browser.layout = modelData.value
                        Accessible.name: modelData.title
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData.title
                        contentItem: Icon { name: Symbols.icon(modelData.symbol); color: AppPalette.primaryText; size: 16 }
                        background: Rectangle {
                            radius: 6
                            color: parent.checked ? AppPalette.chosen : AppPalette.surface
                            border.color: AppPalette.divider
                        }
                    }
                }
            }
            ComboBox {
                objectName: "librarySort"
                model: ["名称", "最近更新"]
                currentIndex: browser.byName ? 0 : 1
                onActivated: index => browser.byName = index === 0
                Accessible.name: "排序"
                Layout.preferredWidth: 110
            }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Flickable {
                clip: true
                contentWidth: crumbRow.implicitWidth
                implicitHeight: crumbRow.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                Layout.fillWidth: true
                Row {
                    id: crumbRow
                    spacing: 6
                    Repeater {
                        model: browser.crumbs
                        delegate: Row {
                            required property var modelData
                            required property int index
                            spacing: 6
                            Icon {
                                visible: index > 0
                                name: "chevron-right"
                                color: AppPalette.muted
                                size: 12
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "libraryCrumb" + index
                                text: modelData.title
                                textFormat: Text.PlainText
                                color: index === browser.crumbs.length - 1 ? AppPalette.primaryText : AppPalette.actionPrimary
                                font.pixelSize: 13
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                KeyActivation { onActivated: browser.openCrumb(index) }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    hoverEnabled: true
                                    onClicked: browser.openCrumb(index)
                                    ToolTip.visible: containsMouse && modelData.tooltip.length > 0
                                    ToolTip.text: modelData.tooltip
                                }
                            }
                        }
                    }
                }
            }
            Spinner {
                visible: browser.loading
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            ComboBox {
                objectName: "libraryType"
                model: ["全部类型", "图片", "文档", "数据", "代码", "其他"]
                currentIndex: Math.max(0, model.indexOf(browser.category))
                onActivated: index => browser.category = index === 0 ? "" : model[index]
                Accessible.name: "文件类型"
                Layout.preferredWidth: 110
            }
        }

        RowLayout {
            objectName: "libraryFailure"
            visible: browser.failure.length > 0
            spacing: 10
            Layout.fillWidth: true
            Text {
                text: browser.failure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: AppPalette.danger
                font.pixelSize: 12
                Layout.fillWidth: true
            }
            QuietButton { objectName: "libraryRetry"; text: "重试"; onClicked: browser.retry() }
        }

        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: bucketList
                objectName: "libraryBuckets"
                anchors.fill: parent
                visible: browser.showBuckets
                clip: true
                model: browser.buckets
                delegate: Item {
                    required property int index
                    required property string title
                    required property string team
                    required property string count
                    required property string symbol
                    width: ListView.view.width
                    height: 44
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        spacing: 11
                        Icon { name: Symbols.icon(symbol); color: AppPalette.actionPrimary; size: 20 }
                        Text { text: title; textFormat: Text.PlainText; elide: Text.ElideRight; color: AppPalette.primaryText; font.pixelSize: 13 }
                        Text { visible: team.length > 0; text: team; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 12 }
                        Item { Layout.fillWidth: true }
                        Text { textFormat: Text.PlainText; text: count; color: AppPalette.muted; font.pixelSize: 12 }
                        Icon { name: "chevron-right"; color: AppPalette.muted; size: 12 }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppPalette.divider }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: browser.openBucket(index) }
                    Accessible.role: Accessible.Button
                    Accessible.name: title
                    KeyActivation { onActivated: browser.openBucket(index) }
                }
            }

            ListView {
                id: fileList
                objectName: "libraryRows"
                anchors.fill: parent
                visible: !browser.showBuckets && !browser.grid
                clip: true
                // No reused delegates: in Qt 6.4 a delegate pooled under one model and taken again after
                // the model was set anew keeps the rows it showed, so a scope showed another's files.
                model: browser.showBuckets || browser.grid ? null : browser.rows
                delegate: Rectangle {
                    id: fileRow
                    required property int index
                    required property string name
                    required property string path
                    required property string detail
                    required property string origin
                    required property string day
                    required property string symbol
                    required property string label
                    required property string pathLine
                    required property int depth
                    required property bool directory
                    required property bool columns
                    required property bool disclosure
                    required property bool expanded
                    required property bool selected
                    width: ListView.view.width
                    implicitHeight: rowColumn.implicitHeight + 1
                    radius: 8
                    color: selected ? AppPalette.chosen : "transparent"
                    ColumnLayout {
                        id: rowColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        spacing: 1
                        Text {
                            visible: fileRow.pathLine.length > 0
                            text: fileRow.pathLine
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: AppPalette.muted
                            font.pixelSize: 11
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                        }
                        RowLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.leftMargin: fileRow.depth * 18
                            Item {
                                visible: fileRow.disclosure
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                Icon {
                                    anchors.centerIn: parent
                                    visible: fileRow.directory
                                    name: fileRow.expanded ? "chevron-down" : "chevron-right"
                                    color: AppPalette.muted
                                    size: 12
                                }
                                MouseArea {
                                    objectName: "libraryDisclosure" + fileRow.index
                                    anchors.fill: parent
                                    enabled: fileRow.directory
                                    onClicked: browser.toggle(fileRow.index)
                                    Accessible.role: Accessible.Button
                                    Accessible.name: fileRow.expanded ? "折叠" : "展开"
                                    KeyActivation { onActivated: browser.toggle(fileRow.index) }
                                }
                            }
                            FileRow {
                                objectName: "libraryRow" + fileRow.index
                                name: fileRow.name
                                detail: fileRow.detail
                                origin: fileRow.origin
                                day: fileRow.day
                                symbol: fileRow.symbol
                                path: fileRow.path
                                label: fileRow.label
                                directory: fileRow.directory
                                columns: fileRow.columns
                                onActivated: browser.activate(fileRow.index)
                                Layout.fillWidth: true
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppPalette.divider }
                }
            }

            GridView {
                id: fileGrid
                objectName: "libraryGrid"
                anchors.fill: parent
                visible: browser.grid && !browser.showBuckets
                clip: true
                // As many columns of at least 192 as the width holds.
                readonly property int columnCount: Math.max(1, Math.floor(width / 192))
                cellWidth: Math.max(192, Math.floor(width / columnCount))
                // While searching, a file in a folder shows its path above it; the cells keep one height.
                cellHeight: browser.searching ? 80 : 64
                model: browser.grid && !browser.showBuckets ? browser.rows : null
                delegate: Item {
                    id: cell
                    required property int index
                    required property string name
                    required property string path
                    required property string detail
                    required property string origin
                    required property string day
                    required property string symbol
                    required property string label
                    required property string pathLine
                    required property bool directory
                    required property bool columns
                    required property bool selected
                    width: GridView.view.cellWidth
                    height: GridView.view.cellHeight
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 4
                        radius: 9
                        color: cell.selected ? AppPalette.chosen : AppPalette.canvas
                        Text {
                            id: cellPath
                            objectName: "libraryCellPath" + cell.index
                            visible: cell.pathLine.length > 0
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            anchors.topMargin: 6
                            text: cell.pathLine
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: AppPalette.muted
                            font.pixelSize: 11
                        }
                        FileRow {
                            objectName: "libraryCell" + cell.index
                            anchors.fill: parent
                            anchors.margins: 8
                            anchors.topMargin: cellPath.visible ? cellPath.height + 8 : 8
                            name: cell.name
                            detail: cell.detail
                            origin: cell.origin
                            day: cell.day
                            symbol: cell.symbol
                            path: cell.path
                            label: cell.label
                            directory: cell.directory
                            columns: cell.columns
                            onActivated: browser.activate(cell.index)
                        }
                    }
                }
            }

            ContentPlaceholder {
                objectName: "libraryEmpty"
                anchors.fill: parent
                visible: browser.emptyText.length > 0
                icon: "folder"
                title: browser.emptyText
            }
        }
    }
}
