import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.AgentCards

// A question card: its state, the designated responder, then the form while it can be answered, or the
// answers given.
Rectangle {
    id: frame
    required property DecisionCard card
    objectName: "questionCard"
    implicitHeight: body.implicitHeight + 14
    radius: 9
    color: card.actionable ? Qt.rgba(AppPalette.pendingTool.r, AppPalette.pendingTool.g, AppPalette.pendingTool.b, 0.07) : AppPalette.canvas

    ColumnLayout {
        id: body
        x: 10
        y: 7
        width: frame.width - 20
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            Icon { name: Symbols.icon("bubble.left"); color: AppPalette.primaryText; size: 14 }
            Text { text: "请确认"; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; font.weight: Font.Medium }
            Item { Layout.fillWidth: true }
            StatusBadge { text: frame.card.status; tone: frame.card.statusTone; checked: frame.card.statusIcon }
        }
        TextEdit {
            visible: frame.card.responder.length > 0
            text: frame.card.responder
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: AppPalette.muted
            font.pixelSize: 12
        }
        QuestionForm {
            visible: frame.card.formShown
            enabled: !frame.card.sending
            card: frame.card
            Layout.fillWidth: true
        }
        // Positioners, not layouts: the rows a changed list regenerates would leave Qt 6.4's layouts with
        // pointers to deleted delegates, and a layout hidden while the form shows would not arrange the
        // answers that come while it is hidden.
        Column {
            objectName: "answers"
            visible: !frame.card.formShown
            spacing: 5
            Layout.fillWidth: true
            Layout.preferredWidth: body.width
            Disclosure {
                id: answeredToggle
                objectName: "answeredDisclosure"
                property bool open: false
                visible: frame.card.answered.length > 0
                text: frame.card.answered
                expanded: open
                font.pixelSize: 12
                onClicked: open = !open
                width: parent.width
            }
            Column {
                visible: answerRows.count > 0
                spacing: 5
                width: parent.width
                Repeater {
                    id: answerRows
                    model: frame.card.formShown || (frame.card.answered.length > 0 && !answeredToggle.open) ? [] : frame.card.answers
                    Column {
                        required property var modelData
                        spacing: 3
                        width: parent.width
                        Text { text: modelData.text; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 13; wrapMode: Text.Wrap; width: parent.width }
                        TextEdit { visible: modelData.answer.length > 0; text: modelData.answer; textFormat: TextEdit.PlainText; readOnly: true; selectByMouse: true; color: AppPalette.primaryText; font.pixelSize: 13; wrapMode: TextEdit.Wrap; width: parent.width }
                    }
                }
            }
        }
        Text {
            visible: frame.card.actionable && frame.card.deadline.length > 0
            text: "截止 " + frame.card.deadline
            textFormat: Text.PlainText
            color: AppPalette.muted
            font.pixelSize: 12
        }
    }
}
