import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Slides

// A presentation slide by slide: page menu, zoom and the slide's text.
Item {
    id: reader
    property alias source: deck.source
    SlideDeck { id: deck; objectName: "slideDeck" }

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
            ComboBox {
                objectName: "slidePages"
                model: deck.pageTitles
                currentIndex: deck.page
                displayText: deck.pageLabel
                implicitWidth: 140
                onActivated: index => deck.page = index
            }
            Item { Layout.fillWidth: true }
            QuietButton { objectName: "slideZoomOut"; text: "−"; enabled: deck.zoom.canZoomOut; onClicked: deck.zoom.zoomOut() }
            Text { textFormat: Text.PlainText; text: deck.zoom.percent; font.family: "monospace"; color: AppPalette.primaryText }
            QuietButton { objectName: "slideZoomIn"; text: "+"; enabled: deck.zoom.canZoomIn; onClicked: deck.zoom.zoomIn() }
            QuietButton {
                id: textToggle
                objectName: "slideTextToggle"
                text: "查看本页文字"
                checkable: true
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Flickable {
                id: pane
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                readonly property real fit: deck.pageSize.width > 0
                    ? Math.min(width / deck.pageSize.width, height / deck.pageSize.height) : 1
                contentWidth: Math.max(width, slide.width)
                contentHeight: Math.max(height, slide.height)
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}
                Rectangle {
                    anchors.fill: slide
                    anchors.margins: -1
                    color: AppPalette.divider
                }
                SlidePage {
                    id: slide
                    objectName: "slidePage"
                    document: deck.document
                    page: deck.page
                    width: deck.pageSize.width * pane.fit * deck.zoom.factor
                    height: deck.pageSize.height * pane.fit * deck.zoom.factor
                    x: (pane.contentWidth - width) / 2
                    y: (pane.contentHeight - height) / 2
                    onFailedChanged: if (failed) deck.fail()
                }
            }
            ScrollView {
                objectName: "slideText"
                // Wrapped text: its width follows the view, never the other way round.
                contentWidth: availableWidth
                visible: textToggle.checked
                Layout.preferredWidth: 220
                Layout.fillHeight: true
                TextArea {
                    readOnly: true
                    textFormat: TextEdit.PlainText
                    text: deck.pageText
                    wrapMode: TextEdit.Wrap
                    color: AppPalette.primaryText
                }
            }
        }
    }
}
