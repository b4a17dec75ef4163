import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ManagerInputs

// The card with which the user answers a Manager's request for a credential. What is typed goes
// straight to the card's model and is never held in a readable property here.
ManagerPanel {
    id: view
    required property var card
    objectName: "secureInputCard"
    implicitWidth: 380
    implicitHeight: content.implicitHeight + 24

    Loader {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        active: !!view.card
        sourceComponent: ColumnLayout {
            width: content.width
            spacing: 10

            Connections {
                target: view.card
                function onCredentialCleared() { credentialField.clear() }
            }

            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Rectangle {
                    implicitWidth: 30
                    implicitHeight: 30
                    radius: 8
                    color: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.18)
                    Icon { anchors.centerIn: parent; name: Symbols.icon("lock.shield"); color: AppPalette.actionPrimary; size: 16 }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        objectName: "secureInputTitle"
                        text: view.card.title
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: view.card.hasTicket
                        text: view.card.target
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 12
                        wrapMode: Text.WrapAnywhere
                        Layout.fillWidth: true
                        Accessible.name: "目标 " + view.card.target
                    }
                }
                ToolButton {
                    objectName: "secureInputDetails"
                    visible: view.card.offersDetails
                    Accessible.name: view.card.detailsOpen ? "收起连接详情" : "连接详情"
                    background: Item {}
                    contentItem: RowLayout {
                        spacing: 3
                        Text { text: "详情"; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 11 }
                        Icon { name: Symbols.icon(view.card.detailsOpen ? "chevron.up" : "chevron.down"); color: AppPalette.muted; size: 12 }
                    }
                    onClicked: view.card.toggleDetails()
                }
            }

            // A positioner, not the layout, holds the lines a changed card regenerates: Qt 6.4's layouts
            // keep pointers to deleted delegates until their next polish.
            Column {
                visible: view.card.detailsOpen
                spacing: 4
                Layout.fillWidth: true
                Repeater {
                    model: view.card.detailLines
                    Text {
                        required property string modelData
                        text: modelData
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 11
                        wrapMode: Text.WrapAnywhere
                        width: parent.width
                    }
                }
            }

            Text {
                visible: view.card.hasTicket && view.card.mcpEndpoint.length > 0
                text: view.card.mcpEndpoint
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 11
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
                Accessible.name: "连接地址 " + view.card.mcpEndpoint
            }

            ColumnLayout {
                visible: view.card.canEnter
                spacing: 10
                Layout.fillWidth: true
                Text {
                    text: view.card.description
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                ManagerField {
                    id: credentialField
                    objectName: "secureInputField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                    placeholderText: view.card.placeholder
                    Accessible.name: view.card.label
                    enabled: !view.card.busy
                    onTextEdited: view.card.setCredential(text)
                }
                Text {
                    text: "凭证加密提交，不会发到聊天，也不会作为模型输入。"
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "secureInputHint"
                    visible: text.length > 0
                    text: view.card.hint
                    textFormat: Text.PlainText
                    color: AppPalette.danger
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    QuietButton {
                        objectName: "secureInputCancel"
                        text: "取消请求"
                        enabled: !view.card.busy
                        onClicked: view.card.cancelRequest()
                    }
                    ManagerAction {
                        objectName: "secureInputSubmit"
                        text: view.card.submitLabel
                        enabled: view.card.submitEnabled
                        onClicked: view.card.submit()
                    }
                }
            }

            RowLayout {
                objectName: "secureInputStatus"
                visible: view.card.showsStatus
                spacing: 6
                Icon {
                    name: Symbols.icon(view.card.saved ? "checkmark.circle" : "clock")
                    color: view.card.saved ? AppPalette.running : AppPalette.muted
                    size: 14
                }
                Text {
                    text: view.card.statusText
                    textFormat: Text.PlainText
                    color: view.card.saved ? AppPalette.running : AppPalette.muted
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }

            ColumnLayout {
                visible: view.card.error.length > 0
                spacing: 4
                Layout.fillWidth: true
                Text {
                    objectName: "secureInputError"
                    text: view.card.error
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "secureInputQuery"
                    visible: view.card.offersQuery
                    flat: true
                    padding: 0
                    background: Item {}
                    contentItem: Text { text: "查询状态"; textFormat: Text.PlainText; color: AppPalette.actionPrimary; font.pixelSize: 12 }
                    onClicked: view.card.query()
                }
            }

            Spinner {
                objectName: "secureInputProgress"
                visible: view.card.showsProgress
                implicitWidth: 18
                implicitHeight: 18
            }
        }
    }
}
