import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The gauge's popover: every covered agent with its usage and one action, or the confirmation of one
// agent's compaction.
Item {
    id: panel
    required property QtObject control
    required property QtObject workspace
    readonly property int hit: 30
    implicitWidth: 308
    implicitHeight: content.implicitHeight + 24
    width: 308

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: 308 - 24
        spacing: 6

        // ---- confirmation
        Text {
            textFormat: Text.PlainText
            visible: panel.control.confirming
            text: panel.control.confirmTitle
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppPalette.ink
        }
        RowLayout {
            visible: panel.control.confirming
            Avatar {
                workspace: panel.workspace
                name: panel.control.confirmName
                pictures: panel.control.confirmPictures
                size: 22
            }
            Text {
                Layout.fillWidth: true
                text: panel.control.confirmName
                textFormat: Text.PlainText
                maximumLineCount: 2
                elide: Text.ElideMiddle
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppPalette.ink
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: panel.control.confirming
            Layout.fillWidth: true
            text: "较早的对话将整理为摘要。摘要可能省略细节，原始聊天记录会保留。"
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppPalette.muted
        }
        Text {
            textFormat: Text.PlainText
            objectName: "contextConfirmTiming"
            visible: panel.control.confirming
            Layout.fillWidth: true
            text: panel.control.confirmTiming
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppPalette.ink
        }
        RowLayout {
            visible: panel.control.confirming
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "contextConfirmCancel"
                text: "取消"
                onClicked: panel.control.dismissConfirmation()
            }
            AbstractButton {
                id: confirm
                objectName: "contextConfirm"
                Accessible.name: panel.control.confirmLabel
                onClicked: panel.control.confirm()
                contentItem: RowLayout {
                    spacing: 4
                    ContextWand { color: "black" }
                    Text { textFormat: Text.PlainText; text: panel.control.confirmLabel; color: "black"; font.pixelSize: 13 }
                }
                leftPadding: 9
                rightPadding: 9
                topPadding: 6
                bottomPadding: 6
                background: Rectangle { color: AppPalette.actionPrimary; radius: 7 }
            }
        }

        // ---- list
        RowLayout {
            visible: !panel.control.confirming
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Text { textFormat: Text.PlainText; text: "上下文用量"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppPalette.ink }
                Text { textFormat: Text.PlainText; text: "已用 / 总量 · 占用率"; font.pixelSize: 11; color: AppPalette.muted }
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "contextRefresh"
                implicitWidth: panel.hit
                implicitHeight: panel.hit
                hoverEnabled: true
                Accessible.name: "刷新用量"
                ToolTip.visible: hovered
                ToolTip.text: "刷新用量"
                onClicked: panel.control.refresh()
                background: Item {}
                contentItem: Item {
                    Icon { anchors.centerIn: parent; name: Symbols.icon("arrow.clockwise"); color: AppPalette.muted; size: 16 }
                }
            }
        }
        ListView {
            id: list
            objectName: "contextRows"
            visible: !panel.control.confirming
            Layout.fillWidth: true
            Layout.preferredHeight: panel.control.scrolls ? 6 * (panel.hit + 1) : contentHeight
            interactive: panel.control.scrolls
            clip: panel.control.scrolls
            spacing: 1
            model: panel.control.rows
            delegate: ContextRow {
                width: list.width
                control: panel.control
                workspace: panel.workspace
                hit: panel.hit
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "contextFootnote"
            visible: !panel.control.confirming && panel.control.footnote.length > 0
            Layout.fillWidth: true
            text: panel.control.footnote
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: AppPalette.muted
        }
    }
}
