import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One node of the dependency map: stage strip and symbol, title, owner and stage tag; the selected
// card carries a dot. Texts and colours come from the map's card model.
Item {
    id: card
    property var workspace
    property string title
    property string symbol
    property color accent
    property color tone
    property string name
    property var pictures: []
    property string tag
    property string label
    property bool selected
    signal activated()

    Accessible.role: Accessible.Button
    Accessible.name: card.label
    Accessible.selected: card.selected
    Accessible.onPressAction: card.activated()

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 10
        color: AppPalette.surface
        clip: true
        Rectangle { width: 3; height: parent.height; color: card.accent }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10 + (card.selected ? 7 : 0)
            spacing: 4
            Item { Layout.fillHeight: true }
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Icon { name: Symbols.icon(card.symbol); color: card.tone; size: 13 }
                Text {
                    text: card.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppPalette.primaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Icon { visible: card.name.length === 0; name: Symbols.icon("person.crop.circle"); color: AppPalette.muted; size: 16 }
                Avatar { visible: card.name.length > 0; workspace: card.workspace; name: card.name; pictures: card.pictures; size: 16 }
                Text {
                    text: card.name.length > 0 ? card.name : "待分配"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: AppPalette.muted
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Rectangle {
                    visible: card.tag.length > 0
                    implicitWidth: tagText.implicitWidth + 8
                    implicitHeight: tagText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.13)
                    Text { id: tagText; anchors.centerIn: parent; text: card.tag; textFormat: Text.PlainText; font.pixelSize: 11; color: AppPalette.muted }
                }
            }
            Item { Layout.fillHeight: true }
        }
        Rectangle {
            visible: card.selected
            width: 6; height: 6; radius: 3
            anchors.top: parent.top; anchors.right: parent.right
            anchors.topMargin: 7; anchors.rightMargin: 7
            color: AppPalette.primaryText
        }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.activated()
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: card.title
    }
}
