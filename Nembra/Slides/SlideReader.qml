import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Slides

// A presentation slide by slide: the page menu, paging, zoom and the slide's text in a sheet. The arrow
// keys, Page Up and Page Down turn the slides, and so does the wheel while the slide fits the pane.
Item {
    id: reader
    property alias source: deck.source
    SlideDeck { id: deck; objectName: "slideDeck" }
    focus: true

    function previous() { deck.page = deck.page - 1 }
    function next() { deck.page = deck.page + 1 }
    // The keys act as soon as the slides are counted.
    Connections {
        target: deck
        function onChanged() { if (deck.count > 0 && !textSheet.visible && !reader.activeFocus) reader.forceActiveFocus() }
    }
    Keys.onPressed: (event) => {
        if (deck.count <= 0)
            return
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Up || event.key === Qt.Key_PageUp) {
            reader.previous()
            event.accepted = true
        } else if (event.key === Qt.Key_Right || event.key === Qt.Key_Down || event.key === Qt.Key_PageDown) {
            reader.next()
            event.accepted = true
        }
    }

    ContentPlaceholder {
        anchors.fill: parent
        visible: deck.count === 0
        title: "正在排版…"
    }
    ContentPlaceholder {
        objectName: "slidesFailed"
        anchors.fill: parent
        visible: deck.count < 0
        icon: Symbols.icon("doc.questionmark")
        title: "无法显示幻灯片，请下载原文件"
    }
    ColumnLayout {
        anchors.fill: parent
        visible: deck.count > 0
        spacing: 8
        RowLayout {
            Layout.preferredHeight: 32
            QuietButton {
                objectName: "slidePages"
                text: deck.pageLabel
                onClicked: pageMenu.popup(this, 0, height)
                Menu {
                    id: pageMenu
                    PopupName { popup: pageMenu; name: "页面" }
                    Menu {
                        id: jump
                        objectName: "slideJump"
                        title: "跳转到页"
                        // A long deck's pages outgrow the window: the menu keeps to it and its list scrolls
                        // by the wheel and follows the row the arrow keys reach.
                        contentItem: ListView {
                            implicitHeight: contentHeight
                            model: jump.contentModel
                            interactive: contentHeight > height
                            clip: true
                            currentIndex: jump.currentIndex
                            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                            ScrollBar.vertical: ScrollBar {}
                        }
                        Instantiator {
                            model: deck.pageTitles
                            delegate: MenuItem {
                                required property int index
                                required property string modelData
                                objectName: "slideJumpPage" + (index + 1)
                                text: modelData
                                checkable: true
                                checked: deck.page === index
                                onTriggered: deck.page = index
                            }
                            onObjectAdded: (index, object) => jump.insertItem(index, object)
                            onObjectRemoved: (index, object) => jump.removeItem(object)
                        }
                    }
                    MenuSeparator {}
                    MenuItem { objectName: "slideFitWindow"; text: "适配窗口"; onTriggered: deck.zoom.reset() }
                    MenuItem {
                        objectName: "slideTextToggle"
                        text: "查看本页文字"
                        enabled: deck.pageText.length > 0
                        onTriggered: textSheet.open()
                    }
                }
            }
            QuietButton { objectName: "slidePrevious"; text: "上一页"; enabled: deck.page > 0; onClicked: reader.previous() }
            QuietButton { objectName: "slideNext"; text: "下一页"; enabled: deck.page + 1 < deck.count; onClicked: reader.next() }
            Item { Layout.fillWidth: true }
            QuietButton { objectName: "slideZoomOut"; text: "缩小"; enabled: deck.zoom.canZoomOut; onClicked: deck.zoom.zoomOut() }
            QuietButton { objectName: "slideFit"; text: "适配"; onClicked: deck.zoom.reset() }
            QuietButton { objectName: "slideZoomIn"; text: "放大"; enabled: deck.zoom.canZoomIn; onClicked: deck.zoom.zoomIn() }
        }
        // The flickable scrolls over the scaled slide; the page item stays over the viewport and draws
        // only what shows there.
        Flickable {
            id: pane
            objectName: "slidePane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            readonly property real fit: deck.pageSize.width > 0
                ? Math.min(width / deck.pageSize.width, height / deck.pageSize.height) : 1
            readonly property real scale: fit * deck.zoom.factor
            readonly property real slideWidth: deck.pageSize.width * scale
            readonly property real slideHeight: deck.pageSize.height * scale
            contentWidth: Math.max(width, slideWidth)
            contentHeight: Math.max(height, slideHeight)
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            TapHandler { onTapped: reader.forceActiveFocus() }
            // While the slide fits there is nothing to scroll: a notch of the wheel turns the slide.
            WheelHandler {
                objectName: "slideWheel"
                enabled: pane.slideHeight <= pane.height + 0.5 && pane.slideWidth <= pane.width + 0.5
                target: null
                property real turned: 0
                onWheel: (event) => {
                    turned += event.angleDelta.y
                    while (turned <= -120) { turned += 120; reader.next() }
                    while (turned >= 120) { turned -= 120; reader.previous() }
                }
            }
            Rectangle {
                x: (pane.contentWidth - pane.slideWidth) / 2 - 1
                y: (pane.contentHeight - pane.slideHeight) / 2 - 1
                width: pane.slideWidth + 2
                height: pane.slideHeight + 2
                color: AppPalette.divider
            }
            SlidePage {
                objectName: "slidePage"
                document: deck.document
                page: deck.page
                x: pane.contentX
                y: pane.contentY
                width: pane.width
                height: pane.height
                pageScale: pane.scale
                origin: Qt.point((pane.contentWidth - pane.slideWidth) / 2 - pane.contentX,
                                 (pane.contentHeight - pane.slideHeight) / 2 - pane.contentY)
                onFailedChanged: if (failed) deck.fail()
            }
        }
    }

    AppDialog {
        id: textSheet
        objectName: "slideTextSheet"
        topPadding: 20
        onClosed: reader.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 12
            Keys.onReturnPressed: textSheet.close()
            Keys.onEnterPressed: textSheet.close()
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "slideTextTitle"
                    textFormat: Text.PlainText
                    text: "第 " + (deck.page + 1) + " 页文字"
                    color: AppPalette.primaryText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Item { Layout.fillWidth: true }
                PrimaryButton {
                    objectName: "slideTextDone"
                    text: "完成"
                    focus: true
                    onClicked: textSheet.close()
                }
            }
            ScrollView {
                objectName: "slideText"
                // Wrapped text: its width follows the view, never the other way round.
                contentWidth: availableWidth
                Layout.preferredWidth: 420
                Layout.minimumWidth: 420
                Layout.preferredHeight: 260
                Layout.minimumHeight: 200
                Layout.fillWidth: true
                TextArea {
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: deck.pageText
                    wrapMode: TextEdit.Wrap
                    color: AppPalette.primaryText
                    background: null
                }
            }
        }
    }
}
