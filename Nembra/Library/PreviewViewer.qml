import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// The viewer that the preview's bytes call for.
Item {
    id: viewer
    required property FilePreview preview
    PreviewContent { id: content; preview: viewer.preview }

    Spinner {
        objectName: "previewDecoding"
        anchors.centerIn: parent
        visible: content.kind === "decoding"
        Accessible.name: "正在解码"
    }
    ContentPlaceholder {
        objectName: "previewNotice"
        anchors.fill: parent
        visible: content.kind === "notice"
        icon: Symbols.icon(content.noticeIcon)
        title: content.noticeTitle
    }
    Loader {
        anchors.fill: parent
        active: content.kind === "pdf"
        sourceComponent: PdfViewer {
            source: content.documentUrl
            onLinkActivated: (link) => viewer.preview.openLink(link)
        }
    }
    Loader {
        anchors.fill: parent
        active: content.kind === "image"
        sourceComponent: ImageViewer { image: content.image }
    }
    Loader {
        anchors.fill: parent
        active: content.kind === "slides"
        source: "qrc:/qt/qml/Nembra/Slides/SlideReader.qml"
        onLoaded: item.source = Qt.binding(() => content.documentUrl)
    }
    ColumnLayout {
        anchors.fill: parent
        visible: content.textFile
        spacing: 8
        Button {
            objectName: "previewSourceToggle"
            text: "源码"
            checkable: true
            checked: viewer.preview.source
            onToggled: viewer.preview.source = checked
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: content.kind === "html"
            visible: active
            source: "HtmlViewer.qml"
            onLoaded: item.text = content.text
        }
        ListView {
            objectName: "markdownRows"
            visible: content.kind === "markdown"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 3
            model: content.kind === "markdown" ? content.markdown : null
            delegate: MarkdownLine {
                required property int index
                required rich
                required spacer
                required pointSize
                required level
                width: ListView.view.width
                lineName: "markdownLine" + index
                onLinkActivated: (link) => viewer.preview.openLink(link)
            }
        }
        ScrollView {
            objectName: "previewText"
            // Wrapped text: its width follows the view, never the other way round.
            contentWidth: availableWidth
            visible: content.kind === "text"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            TextArea {
                readOnly: true
                selectByMouse: true
                Accessible.name: "文件内容"
                textFormat: TextEdit.PlainText
                text: content.kind === "text" ? content.text : ""
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pointSize: 13
                color: AppPalette.primaryText
                background: null
            }
        }
    }
}
