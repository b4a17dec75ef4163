import QtQuick
import QtQuick.Layouts
import Nembra.AgentCards

// The decision cards of one message row: none for most messages, else one card per approval or question.
ColumnLayout {
    id: view
    property alias timeline: cards.timeline
    property alias key: cards.key
    visible: cards.cards.length > 0
    spacing: 6

    DecisionCards { id: cards }

    Repeater {
        model: cards.cards
        delegate: Loader {
            required property var modelData
            Layout.fillWidth: !modelData.approval
            Layout.maximumWidth: modelData.approval ? 420 : view.width
            Layout.preferredWidth: modelData.approval ? Math.min(420, view.width) : view.width
            sourceComponent: modelData.approval ? approvalCard : questionCard
            Component { id: approvalCard; ApprovalCard { card: modelData } }
            Component { id: questionCard; QuestionCard { card: modelData } }
        }
    }
}
