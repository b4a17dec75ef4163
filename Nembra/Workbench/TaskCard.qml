import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Workbench

// One task card: title with the project tag, sub-task progress, the key, owner and team, and the age.
// Pressing it opens the task.
Rectangle {
    id: card
    required property BoardModel board
    required property string stageTitle
    required property string record
    required property string title
    required property bool summary
    required property bool progressShown
    required property string progressText
    required property real progressValue
    required property bool awaitingReview
    required property string keyLine
    required property string ownerLine
    required property string age
    objectName: "card-" + record
    implicitHeight: lines.implicitHeight + 20
    radius: 8
    color: AppPalette.surface
    border.color: AppPalette.chosen
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: stageTitle
    KeyActivation { onActivated: card.board.openCard(card.record) }

    ColumnLayout {
        id: lines
        x: 10
        y: 10
        width: card.width - 20
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: AppPalette.primaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            Text {
                textFormat: Text.PlainText
                visible: card.summary
                text: "项目"
                font.pixelSize: 11
                color: AppPalette.muted
                Layout.alignment: Qt.AlignTop
            }
        }
        ColumnLayout {
            visible: card.progressShown
            Layout.fillWidth: true
            spacing: 3
            Text { textFormat: Text.PlainText; text: card.progressText; font.pixelSize: 11; color: AppPalette.primaryText }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 4
                radius: 2
                color: AppPalette.chosen
                Rectangle { width: parent.width * card.progressValue; height: parent.height; radius: 2; color: AppPalette.running }
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: card.awaitingReview
            text: "等待验收"
            font.pixelSize: 11
            color: AppPalette.pendingTool
        }
        Text {
            visible: card.keyLine.length > 0
            text: card.keyLine
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.family: "monospace"
            color: AppPalette.muted
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Text {
            visible: card.ownerLine.length > 0
            text: card.ownerLine
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: AppPalette.muted
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            textFormat: Text.PlainText
            visible: card.age.length > 0
            text: card.age
            font.pixelSize: 11
            color: AppPalette.muted
        }
    }

    MouseArea {
        id: press
        anchors.fill: parent
        hoverEnabled: true
        onClicked: card.board.openCard(card.record)
    }
    ToolTip.visible: press.containsMouse
    ToolTip.delay: 600
    ToolTip.text: card.title
}
