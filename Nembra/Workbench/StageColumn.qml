import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Workbench

// One stage column: its coloured header with the count, and its cards scrolling inside a fixed height.
Item {
    id: stageColumn
    required property QtObject column
    required property BoardModel board
    objectName: "stage-" + column.title
    height: 288

    // Shows the last opened card at the top of the list.
    function showTop() {
        const top = board.topStage() === column.stage ? board.topRow() : -1
        if (top >= 0)
            cards.positionViewAtIndex(top, ListView.Beginning)
    }
    function showFirst() {
        cards.positionViewAtBeginning()
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: AppPalette.canvas
        opacity: 0.6
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.color: AppPalette.chosen
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                color: AppPalette.surface
                radius: 9
                Accessible.role: Accessible.StaticText
                Accessible.name: stageColumn.column.title + " " + stageColumn.column.count
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 7
                    Rectangle { width: 8; height: 8; radius: 4; color: stageColumn.column.color }
                    Text { textFormat: Text.PlainText; text: stageColumn.column.title; font.pixelSize: 12; font.weight: Font.DemiBold; color: AppPalette.primaryText }
                    Item { Layout.fillWidth: true }
                    Text { textFormat: Text.PlainText; objectName: "stageCount"; text: stageColumn.column.count; font.pixelSize: 12; color: AppPalette.muted }
                }
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppPalette.divider }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    textFormat: Text.PlainText
                    visible: stageColumn.column.count === 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 14
                    text: stageColumn.column.emptyText
                    font.pixelSize: 11
                    color: AppPalette.muted
                }
                ListView {
                    id: cards
                    objectName: "cards-" + stageColumn.column.title
                    anchors.fill: parent
                    anchors.margins: 8
                    visible: stageColumn.column.count > 0
                    clip: true
                    spacing: 8
                    model: stageColumn.column
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: TaskCard {
                        width: cards.width
                        board: stageColumn.board
                        stageTitle: stageColumn.column.title
                    }
                }
            }
        }
    }
}
