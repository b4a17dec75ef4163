import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// What the sheet shows of one preview.
ColumnLayout {
    id: body
    required property FilePreview preview
    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "previewTitle"
                textFormat: Text.PlainText
                text: body.preview.title
                font.pixelSize: 15
                font.weight: Font.Medium
                color: AppPalette.primaryText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                visible: body.preview.slides
                textFormat: Text.PlainText
                text: body.preview.detail
                font.pixelSize: 12
                color: AppPalette.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "previewCaption"
                textFormat: Text.PlainText
                text: body.preview.slides ? body.preview.origin : body.preview.detail + " · " + body.preview.origin
                font.pixelSize: 12
                color: AppPalette.muted
                elide: Text.ElideMiddle
                Layout.fillWidth: true
                ToolTip.text: body.preview.origin
                ToolTip.visible: captionHover.hovered
                HoverHandler { id: captionHover }
            }
        }
        QuietButton {
            id: operations
            objectName: "previewOperations"
            visible: body.preview.slides && !body.preview.sensitive
            enabled: !body.preview.loading && !body.preview.saving
            text: "文件操作"
            Accessible.name: text
            contentItem: Icon { name: Symbols.icon("ellipsis"); color: AppPalette.primaryText; size: 16 }
            onClicked: operationsMenu.open()
            Menu {
                id: operationsMenu
                PopupName { popup: operationsMenu; name: operations.Accessible.name }
                // The button stands near the sheet's right edge: the menu ends where the button ends, inside the sheet.
                x: operations.width - width
                y: operations.height
                MenuItem { text: "下载原文件"; onTriggered: body.preview.download() }
                // The entries below exist only while what they act on does: the prepared document, the bytes.
                function take(entry) {
                    for (let i = 0; i < count; ++i) {
                        const item = itemAt(i)
                        if (item === entry) {
                            takeItem(i)
                            return
                        }
                        if (item.subMenu === entry) {
                            takeMenu(i)
                            return
                        }
                    }
                }
                // The desktop's own application stands in for the share entry.
                Instantiator {
                    model: body.preview.hasOriginal ? 1 : 0
                    delegate: MenuItem {
                        objectName: "previewOpenOriginal"
                        text: "用默认应用打开"
                        onTriggered: body.preview.openOriginal()
                    }
                    onObjectAdded: (index, entry) => operationsMenu.insertItem(1, entry)
                    onObjectRemoved: (index, entry) => operationsMenu.take(entry)
                }
                Instantiator {
                    model: body.preview.hasData ? 1 : 0
                    delegate: Menu {
                        title: "保存副本"
                        MenuItem { text: "个人文件"; onTriggered: body.preview.saveSlide("") }
                        Repeater {
                            model: body.preview.destinations
                            MenuItem {
                                required property string modelData
                                required property int index
                                text: body.preview.destinationTitles[index] ?? modelData
                                onTriggered: body.preview.saveSlide(modelData)
                            }
                        }
                    }
                    onObjectAdded: (index, entry) => operationsMenu.addMenu(entry)
                    onObjectRemoved: (index, entry) => operationsMenu.take(entry)
                }
            }
        }
        QuietButton {
            objectName: "previewDownload"
            visible: !body.preview.slides || body.preview.sensitive
            enabled: !body.preview.loading && !body.preview.saving
            text: body.preview.fileAction
            onClicked: body.preview.download()
        }
        QuietButton {
            objectName: "previewClose"
            text: "关闭"
            enabled: !body.preview.saving
            onClicked: body.preview.close()
        }
    }
    Rectangle { Layout.fillWidth: true; height: 1; color: AppPalette.divider }

    Item {
        objectName: "previewSlot"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        ContentPlaceholder {
            anchors.fill: parent
            visible: body.preview.slot === "sensitive"
            icon: Symbols.icon("exclamationmark.shield")
            title: "文件可能含有敏感信息"
            description: "请核对所属任务和文件名，再确认下载。"
        }
        ContentPlaceholder {
            objectName: "previewUnavailable"
            anchors.fill: parent
            visible: body.preview.slot === "unavailable"
            icon: Symbols.icon("doc.questionmark")
            title: "无法预览"
        }
        Loader {
            anchors.fill: parent
            active: body.preview.slot === "viewer"
            sourceComponent: PreviewViewer { preview: body.preview }
        }
    }

    ProgressBar {
        objectName: "previewUpload"
        visible: body.preview.saving
        value: body.preview.uploadFraction
        Layout.fillWidth: true
    }
    Text {
        visible: body.preview.saving
        textFormat: Text.PlainText
        text: body.preview.savingCaption
        font.pixelSize: 12
        color: AppPalette.primaryText
    }
    ProgressBar {
        objectName: "previewDownloadProgress"
        visible: body.preview.downloading
        value: body.preview.downloadFraction
        Layout.fillWidth: true
    }
    RowLayout {
        visible: !body.preview.saving && body.preview.loading
        Spinner { implicitWidth: 18; implicitHeight: 18 }
        Text {
            objectName: "previewLoadingCaption"
            textFormat: Text.PlainText
            text: body.preview.loadingCaption
            font.pixelSize: 12
            color: AppPalette.muted
        }
    }
    Text {
        objectName: "previewFailure"
        visible: body.preview.failure.length > 0
        textFormat: Text.PlainText
        text: body.preview.failure
        color: AppPalette.danger
        font.pixelSize: 13
        maximumLineCount: 3
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
    QuietButton {
        objectName: "previewRetry"
        visible: body.preview.failure.length > 0 && body.preview.retryPreview
        enabled: !body.preview.loading
        text: "重试预览"
        onClicked: body.preview.retry()
    }
    RowLayout {
        visible: body.preview.saved.length > 0
        Layout.fillWidth: true
        Text {
            objectName: "previewSaved"
            textFormat: Text.PlainText
            text: body.preview.saved
            color: AppPalette.muted
            font.pixelSize: 13
            maximumLineCount: 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        QuietButton {
            objectName: "previewShowCopy"
            visible: body.preview.hasCopy
            text: "在我的文件中查看"
            onClicked: body.preview.showCopy()
        }
    }
    RowLayout {
        visible: body.preview.hasData && !body.preview.slides
        Layout.fillWidth: true
        Text { textFormat: Text.PlainText; text: "保存到"; font.pixelSize: 13; color: AppPalette.primaryText }
        ComboBox {
            objectName: "previewDestination"
            enabled: !body.preview.saving
            Layout.maximumWidth: 240
            model: ["个人文件"].concat(body.preview.destinationTitles)
            currentIndex: Math.max(0, body.preview.destinations.indexOf(body.preview.destination) + 1)
            onActivated: index => body.preview.destination = index === 0 ? "" : body.preview.destinations[index - 1]
        }
        Text {
            visible: body.preview.copyDirectory.length > 0
            textFormat: Text.PlainText
            text: body.preview.copyDirectory
            font.pixelSize: 12
            color: AppPalette.muted
        }
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "previewSave"
            text: "保存副本"
            enabled: !body.preview.saving && !body.preview.loading
            onClicked: body.preview.save()
        }
    }
}
