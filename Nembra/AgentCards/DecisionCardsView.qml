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

    // A positioner, not the layout, holds the cards a changed message regenerates: Qt 6.4's layouts keep
    // pointers to deleted delegates until their next polish.
    Column {
        spacing: view.spacing
        Layout.fillWidth: true
        Repeater {
            model: cards.cards
            delegate: Loader {
                required property var modelData
                width: modelData.approval ? Math.min(420, view.width) : view.width
                sourceComponent: modelData.approval ? approvalCard : questionCard
                Component { id: approvalCard; ApprovalCard { card: modelData } }
                Component { id: questionCard; QuestionCard { card: modelData } }
            }
        }
    }
}
