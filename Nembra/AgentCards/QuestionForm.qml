import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.AgentCards

// The answer form of a question card. It holds nothing itself: every choice and text goes straight
// into the workspace's draft of the decision, and the button is enabled by the card's answer rule.
ColumnLayout {
    id: form
    required property DecisionCard card
    objectName: "questionForm"
    spacing: 10

    Repeater {
        model: form.card.questions
        delegate: ColumnLayout {
            id: question
            required property var modelData
            spacing: 6
            Layout.fillWidth: true

            RowLayout {
                spacing: 6
                Text { text: question.modelData.text; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Text { visible: question.modelData.multiple; text: "可多选"; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 12 }
            }

            GridLayout {
                objectName: "questionOptions"
                visible: question.modelData.options.length > 0
                columns: Math.max(1, Math.floor(question.width / 125))
                rowSpacing: 5
                columnSpacing: 8
                Layout.fillWidth: true
                Repeater {
                    model: question.modelData.options
                    delegate: AbstractButton {
                        id: option
                        required property var modelData
                        readonly property bool chosen: form.card.revision >= 0 && form.card.chosen(question.modelData.id, modelData.id)
                        objectName: "option:" + modelData.id
                        Accessible.name: modelData.label
                        Accessible.description: chosen ? "已选中" : "未选中"
                        // A choice reads as a check box that says whether it is chosen; the card owns the choice,
                        // so a click asks the card and the state follows it again.
                        checkable: true
                        checked: chosen
                        Accessible.checked: chosen
                        Layout.fillWidth: true
                        Layout.preferredWidth: 125
                        padding: 6
                        onClicked: {
                            form.card.toggle(question.modelData.id, modelData.id)
                            checked = Qt.binding(() => option.chosen)
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            Icon {
                                name: Symbols.icon(question.modelData.multiple ? (option.chosen ? "checkmark.square.fill" : "square")
                                                                               : (option.chosen ? "largecircle.fill.circle" : "circle"))
                                color: option.chosen ? AppPalette.actionPrimary : AppPalette.muted
                                size: 14
                            }
                            Text { text: option.modelData.label; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; elide: Text.ElideRight; Layout.fillWidth: true }
                        }
                        background: Rectangle {
                            radius: 7
                            color: option.chosen ? Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.24) : AppPalette.surface
                        }
                    }
                }
            }

            TextArea {
                id: field
                objectName: "answerField:" + question.modelData.id
                placeholderText: question.modelData.placeholder
                Accessible.name: placeholderText
                text: form.card.custom(question.modelData.id)
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                Layout.fillWidth: true
                Layout.maximumHeight: 4 * (font.pixelSize + 5) + topPadding + bottomPadding
                onTextChanged: form.card.setCustom(question.modelData.id, text)
                Keys.onTabPressed: (event) => FieldKeys.tab(field, event)
                Keys.onBacktabPressed: (event) => FieldKeys.tab(field, event)
                background: Rectangle { radius: 6; color: AppPalette.surface; border.width: 1; border.color: AppPalette.divider }
            }
        }
    }

    PrimaryButton {
        objectName: "submitAnswer"
        small: true
        text: "提交答复"
        enabled: form.card.canSubmit
        Layout.alignment: Qt.AlignRight
        onClicked: form.card.submitAnswer()
    }
}
