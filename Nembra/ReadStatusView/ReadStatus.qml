import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ReadStatusView

// The read line under one of the user's messages: plain text, or a button that opens the expected
// readers with their read marks and reloads the message's receipts.
Item {
    id: status
    property alias workspace: readModel.workspace
    property alias roomId: readModel.roomId
    property alias messageId: readModel.messageId
    property alias assistant: readModel.assistant
    readonly property alias model: readModel

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    ReadStatusModel {
        id: readModel
        onOpenChanged: {
            if (open)
                popoverSlot.active = true
            if (popoverSlot.item)
                open ? popoverSlot.item.popover.open() : popoverSlot.item.popover.close()
        }
    }

    PopupButton {
        id: opener
        objectName: "readStatusButton"
        anchors.fill: parent
        padding: 0
        enabled: readModel.interactive
        focusPolicy: readModel.interactive ? Qt.StrongFocus : Qt.NoFocus
        popup: popoverSlot.item ? popoverSlot.item.popover : null
        toggles: false
        // Opened once the click is over: the timeline takes the focus on the same click, and would take it
        // from an open popover.
        onOpenRequested: Qt.callLater(() => readModel.open = true)
        Accessible.role: readModel.interactive ? Accessible.Button : Accessible.StaticText
        Accessible.name: readModel.interactive ? readModel.accessibleName : readModel.text
        background: null
        contentItem: Text {
            id: label
            objectName: "readStatusLabel"
            text: readModel.text
            textFormat: Text.PlainText
            color: readModel.pending ? AppPalette.pendingTool : AppPalette.muted
            font.pixelSize: 11
            font.underline: readModel.interactive && opener.hovered
        }
        HoverHandler { enabled: readModel.interactive; cursorShape: Qt.PointingHandCursor }
        PlainToolTip { text: "查看阅读详情"; shown: readModel.interactive && opener.hovered && !(opener.popup && opener.popup.visible) }
    }

    // The readers' popover, made when first opened: most messages' read lines are never opened, and the
    // popover is the largest part of a message row to make.
    Loader {
        id: popoverSlot
        active: false
        sourceComponent: Item {
            readonly property alias popover: popover
            Popover {
                id: popover
                objectName: "readersPopover"
                PopupName { popup: popover; name: "已读状态" }
                // Hangs from the read line, so that a press on it is no press outside.
                parent: opener
                onClosed: readModel.open = false
                x: opener.width - width
                width: 252
                padding: 14
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "阅读详情"
                            textFormat: Text.PlainText
                            color: AppPalette.primaryText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Item { Layout.fillWidth: true }
                        Spinner {
                            objectName: "readersLoading"
                            visible: readModel.loading
                            implicitWidth: 16
                            implicitHeight: 16
                            padding: 0
                        }
                    }
                    Text {
                        objectName: "readersEmpty"
                        visible: readModel.emptyShown
                        text: "尚无可确认的阅读状态"
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 12
                    }
                    ListView {
                        id: list
                        objectName: "readersList"
                        visible: count > 0
                        model: readModel.readers
                        clip: true
                        spacing: 8
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: contentHeight > height
                        Layout.fillWidth: true
                        Layout.preferredHeight: readModel.listHeight
                        ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
                        delegate: RowLayout {
                            required property var modelData
                            objectName: "reader:" + modelData.id
                            width: ListView.view.width
                            height: 24
                            spacing: 8
                            Avatar {
                                workspace: readModel.workspace
                                name: modelData.name
                                pictures: modelData.pictures
                                size: 24
                            }
                            Text {
                                text: modelData.name
                                textFormat: Text.PlainText
                                color: AppPalette.primaryText
                                font.pixelSize: 13
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                                HoverHandler { id: nameHover }
                                PlainToolTip { text: modelData.id; shown: nameHover.hovered }
                            }
                            Text {
                                text: modelData.read ? "已读" : "未读"
                                textFormat: Text.PlainText
                                color: AppPalette.muted
                                font.pixelSize: 12
                            }
                        }
                    }
                    RowLayout {
                        objectName: "readersUnavailable"
                        visible: readModel.unavailable
                        spacing: 8
                        Text {
                            text: "部分回执暂不可用"
                            textFormat: Text.PlainText
                            color: AppPalette.muted
                            font.pixelSize: 12
                        }
                        QuietButton {
                            objectName: "readersRetry"
                            text: "重试"
                            font.pixelSize: 12
                            implicitHeight: 24
                            onClicked: readModel.reload()
                        }
                    }
                }
            }
        }
    }
}
