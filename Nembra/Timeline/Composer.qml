import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.Voice

// The composer of the open room: its queued drafts, the attachment or the upload, what runs, the retry
// notice, the reply or edit being written, the supplement hint, and the input bar (or the voice panel
// while a dictation runs). A file dropped anywhere on it becomes the attachment.
Item {
    id: panel
    required property ComposerModel composer
    // The library's chooser in "我的文件" (see ComposerLibrarySheet), which the library area brings.
    property Component libraryChooser
    readonly property alias inputBar: inputBar
    objectName: "composer"
    implicitHeight: column.implicitHeight + 6 + 8

    DropArea {
        id: drop
        anchors.fill: parent
        onDropped: (event) => {
            const accepted = panel.composer.acceptDrop(event.urls)
            event.accepted = accepted
            if (accepted)
                event.acceptProposedAction()
        }
    }

    ColumnLayout {
        id: column
        width: Math.min(960, panel.width - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        spacing: 8

        ColumnLayout {
            objectName: "queue"
            visible: queueRows.count > 0
            spacing: 4
            Layout.fillWidth: true
            AbstractButton {
                objectName: "queueToggle"
                onClicked: panel.composer.queueOpen = !panel.composer.queueOpen
                contentItem: RowLayout {
                    spacing: 4
                    Icon {
                        name: Symbols.icon(panel.composer.queueOpen ? "chevron.down" : "chevron.right")
                        color: AppPalette.muted
                        size: 12
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "queueLabel"
                        text: panel.composer.queueLabel
                        color: AppPalette.muted
                        font.pixelSize: 12
                    }
                }
                background: null
            }
            ListView {
                id: queueRows
                objectName: "queueRows"
                visible: panel.composer.queueOpen
                model: panel.composer.queue
                clip: true
                spacing: 4
                interactive: contentHeight > height
                implicitHeight: Math.min(contentHeight, 110)
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                delegate: ComposerQueueRow { composer: panel.composer; width: ListView.view.width }
            }
        }

        RowLayout {
            objectName: "attachmentChip"
            visible: panel.composer.chip.length > 0
            spacing: 6
            Layout.fillWidth: true
            Accessible.name: panel.composer.chip === "upload" ? "正在上传附件" : panel.composer.chipName
            Icon { name: Symbols.icon(panel.composer.chipIcon); color: AppPalette.muted; size: 14 }
            Text {
                textFormat: Text.PlainText
                objectName: "chipName"
                text: panel.composer.chipName
                color: AppPalette.primaryText
                font.pixelSize: 11
                elide: Text.ElideMiddle
                Layout.maximumWidth: 320
            }
            Text {
                textFormat: Text.PlainText
                text: panel.composer.chipDetail
                color: AppPalette.muted
                font.pixelSize: 11
            }
            RowLayout {
                objectName: "uploadProgress"
                visible: panel.composer.chip === "upload"
                spacing: 6
                Accessible.name: "正在上传附件"
                ProgressBar {
                    objectName: "uploadBar"
                    from: 0
                    to: 1
                    value: Math.max(0, panel.composer.uploadFraction)
                    indeterminate: panel.composer.uploadFraction < 0
                    Layout.minimumWidth: 36
                    Layout.maximumWidth: 90
                    Layout.preferredWidth: 90
                    contentItem: Item {
                        implicitHeight: 4
                        Rectangle {
                            width: parent.width * (parent.parent.indeterminate ? 0.3 : parent.parent.visualPosition)
                            height: parent.height
                            radius: 2
                            color: AppPalette.running
                        }
                    }
                    background: Rectangle { implicitHeight: 4; radius: 2; color: AppPalette.divider }
                }
                TextMetrics { id: percentWidth; text: "100%"; font.pixelSize: 11 }
                Text {
                    textFormat: Text.PlainText
                    objectName: "uploadPercent"
                    text: panel.composer.uploadPercent
                    color: AppPalette.muted
                    font.pixelSize: 11
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: percentWidth.width
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "chipFailure"
                visible: text.length > 0
                text: panel.composer.chipFailure
                color: AppPalette.danger
                font.pixelSize: 11
            }
            QuietButton {
                objectName: "chipRemove"
                visible: panel.composer.chipRemovable
                text: "移除"
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: panel.composer.removeAttachment()
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            objectName: "statusLine"
            visible: panel.composer.status.length > 0
            spacing: 6
            Spinner { implicitWidth: 14; implicitHeight: 14 }
            Text {
                textFormat: Text.PlainText
                text: panel.composer.status
                color: AppPalette.muted
                font.pixelSize: 11
            }
        }

        RowLayout {
            objectName: "retryNotice"
            visible: panel.composer.retryNotice.length > 0
            spacing: 6
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: panel.composer.retryNotice
                color: AppPalette.pendingTool
                font.pixelSize: 11
            }
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "renewDraft"
                text: "改为新草稿"
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: panel.composer.renewDraft()
            }
        }

        RowLayout {
            objectName: "contextBanner"
            visible: panel.composer.banner.length > 0
            spacing: 6
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                objectName: "bannerText"
                text: panel.composer.banner
                color: AppPalette.muted
                font.pixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            QuietButton {
                objectName: "bannerCancel"
                text: "取消"
                enabled: !panel.composer.busy
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: panel.composer.cancelContext()
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "supplementHint"
            visible: panel.composer.hint
            text: "请用 @ 选择要补充的对象"
            color: AppPalette.muted
            font.pixelSize: 11
        }

        Rectangle {
            objectName: "inputArea"
            color: AppPalette.canvas
            radius: inputBar.focused ? 14 : 20
            Layout.fillWidth: true
            Layout.preferredHeight: (dictating ? voicePanel.implicitHeight : inputBar.implicitHeight) + 12
            readonly property bool dictating: panel.composer.voice.phase !== "idle"

            ComposerInputBar {
                id: inputBar
                visible: !parent.dictating
                composer: panel.composer
                x: 10
                y: 6
                width: parent.width - 20
                onOpenFiles: fileDialog.open()
                onOpenPhotos: photoDialog.open()
                onOpenLibrary: librarySheet.open()
            }
            VoicePanel {
                id: voicePanel
                visible: parent.dictating
                voice: panel.composer.voice
                x: 10
                y: 6
                width: parent.width - 20
                onCancelRequested: voice.cancel()
                onStopRequested: voice.stop(false)
                onSendRequested: voice.stop(true)
                onInsertRequested: panel.composer.acceptVoice()
            }
        }
    }

    FileChooser {
        id: fileDialog
        objectName: "fileDialog"
        title: "本机文件或图片"
        purpose: "attachment"
        onChosen: file => panel.composer.attachLocal(file)
    }
    FileChooser {
        id: photoDialog
        objectName: "photoDialog"
        title: "照片图库"
        purpose: "photos"
        nameFilters: ["图片 (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff)"]
        onChosen: file => panel.composer.attachPhoto(file)
    }
    ComposerLibrarySheet {
        id: librarySheet
        composer: panel.composer
        chooser: panel.libraryChooser
    }
    Connections {
        target: panel.composer
        // A new message in the main timeline brings the list back to its end.
        function onSendStarted() { if (!panel.composer.inThread) sendScroll() }
    }
    signal sendScroll()
}
