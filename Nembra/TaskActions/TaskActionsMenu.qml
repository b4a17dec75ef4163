import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.TaskActions

// The "任务操作" menu of a task room with its two confirmations. It takes no space when no item applies.
Item {
    id: menu
    property alias workspace: actions.workspace
    property alias panel: actions.panel
    property alias archivedRoom: actions.archivedRoom
    property alias roomTitle: actions.roomTitle
    readonly property TaskActionsModel model: actions

    visible: actions.shown
    implicitWidth: visible ? 22 : 0
    implicitHeight: visible ? 24 : 0

    TaskActionsModel { id: actions }
    // The confirmations follow the model; closing one by any means (Escape too) dismisses it there.
    Connections {
        target: actions
        function onAlertChanged() {
            if (actions.cancelling)
                cancelAlert.open()
            else
                cancelAlert.close()
            if (actions.operation !== "")
                operationAlert.open()
            else
                operationAlert.close()
        }
    }

    PopupButton {
        id: button
        objectName: "taskActions"
        anchors.fill: parent
        enabled: actions.enabled
        Accessible.name: "任务操作"
        PlainToolTip { text: "任务操作"; shown: button.hovered && !choices.visible }
        background: Item {}
        contentItem: Icon {
            name: Symbols.icon("ellipsis.circle")
            color: button.enabled ? AppPalette.primaryText : AppPalette.muted
            size: 16
        }
        popup: choices
    }

    PopoverMenu {
        id: choices
        objectName: "taskActionsChoices"
        PopupName { popup: choices; name: "任务操作" }
        // Aligned to the button's trailing edge, so that the menu stays inside the window.
        x: button.width - width
        y: button.height
        Instantiator {
            model: actions.items
            delegate: MenuItem {
                required property var modelData
                objectName: "taskAction-" + modelData.action
                text: modelData.text
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: modelData.text
                    font.pixelSize: 13
                    color: modelData.destructive ? AppPalette.danger : AppPalette.primaryText
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                }
                onTriggered: actions.choose(modelData.action)
            }
            onObjectAdded: (index, object) => choices.insertItem(index, object)
            onObjectRemoved: (index, object) => choices.removeItem(object)
        }
    }

    AppDialog {
        id: cancelAlert
        objectName: "cancelAlert"
        title: "取消未完成任务"
        width: 420
        onClosed: actions.dismiss()
        onOpened: reasonField.forceActiveFocus()

        ColumnLayout {
            width: cancelAlert.availableWidth
            spacing: 12
            Label {
                objectName: "cancelMessage"
                Layout.fillWidth: true
                text: actions.cancelMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppPalette.primaryText
            }
            TextField {
                id: reasonField
                objectName: "cancelReason"
                Layout.fillWidth: true
                placeholderText: "必填取消原因"
                Accessible.name: placeholderText
                text: actions.reason
                onTextEdited: actions.reason = text
            }
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "cancelBack"
                text: "返回"
                Layout.bottomMargin: 18
                onClicked: actions.dismiss()
            }
            DestructiveButton {
                objectName: "confirmCancel"
                text: "确认取消"
                enabled: actions.reasonGiven
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                onClicked: actions.confirm()
            }
        }
    }

    AppDialog {
        id: operationAlert
        objectName: "operationAlert"
        title: actions.operationTitle
        width: 420
        onClosed: actions.dismiss()

        Label {
            objectName: "operationMessage"
            width: operationAlert.availableWidth
            text: actions.operationMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppPalette.primaryText
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "operationBack"
                text: "返回"
                Layout.bottomMargin: 18
                onClicked: actions.dismiss()
            }
            Loader {
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                sourceComponent: actions.operation === "delete" ? destructiveConfirm : plainConfirm
            }
        }
    }
    Component {
        id: plainConfirm
        PrimaryButton { objectName: "confirmOperation"; text: actions.operationTitle; onClicked: actions.confirm() }
    }
    Component {
        id: destructiveConfirm
        DestructiveButton { objectName: "confirmOperation"; text: actions.operationTitle; onClicked: actions.confirm() }
    }
}
