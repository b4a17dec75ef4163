import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Nembra.App
import Nembra.Timeline

// The open room: header, banners, the message list (or the encrypted-room placeholder) and the bottom bar.
// Made afresh for every room, so nothing of one room's view stays for the next.
Item {
    id: view
    required property RoomTimeline timeline
    objectName: "timelineView"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TimelineHeader { timeline: view.timeline; Layout.fillWidth: true }
        Text {
            textFormat: Text.PlainText
            objectName: "deploymentNotice"
            visible: view.timeline.deploymentNotice
            text: "部署请求已发送，等待 Manager 回报结果。"
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        TextField {
            id: searchField
            objectName: "searchField"
            visible: view.timeline.searching
            placeholderText: "搜索当前房间"
            text: view.timeline.search
            onTextEdited: view.timeline.search = text
            Keys.onEscapePressed: view.timeline.closeSearch()
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
            Connections {
                target: view.timeline
                function onSearchFocusRequested() { searchField.forceActiveFocus() }
            }
        }
        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }

        ContentPlaceholder {
            objectName: "encryptedPlaceholder"
            visible: view.timeline.encrypted
            icon: "lock"
            title: "加密房间"
            description: "当前版本无法读取或发送加密消息。"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ListView {
            id: list
            objectName: "timelineList"
            property RoomTimeline timeline: view.timeline
            visible: !view.timeline.encrypted
            clip: true
            model: view.timeline.rows
            reuseItems: true
            cacheBuffer: Math.max(0, height * 1.5)
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: 10
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The list opens at its newest end.
            Component.onCompleted: positionViewAtEnd()
            onCountChanged: if (view.timeline.atEdge) Qt.callLater(positionViewAtEnd)
            onMovementEnded: view.timeline.atEdge = atYEnd

            footer: Item {
                width: ListView.view.width
                height: emptyLine.visible ? emptyLine.implicitHeight + 20 : 0
                Text {
                    textFormat: Text.PlainText
                    id: emptyLine
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    visible: view.timeline.emptyText.length > 0
                    text: view.timeline.emptyText
                    color: AppPalette.muted
                    font.pixelSize: 13
                }
            }
            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice { roleValue: TimelineRows.Bubble; BubbleRow {} }
                DelegateChoice { roleValue: TimelineRows.Run; RunRow {} }
            }
            ScrollBar.vertical: ScrollBar {}
            // A tap takes the keyboard focus from the composer without taking the list's grab.
            TapHandler { onTapped: list.forceActiveFocus() }
        }

        Rectangle {
            visible: !view.timeline.encrypted
            color: AppPalette.divider
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }
        BottomBar { visible: !view.timeline.encrypted; timeline: view.timeline; Layout.fillWidth: true }
    }

    // The preview of a web link beside the conversation. It loads nothing: the page opens outside.
    WebLinkPanel {
        timeline: view.timeline
        visible: view.timeline.webLink.length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(380, view.width / 2)
    }

    AppDialog {
        id: retraction
        objectName: "retractionAlert"
        width: 320
        title: "撤回这条消息？"
        visible: view.timeline.retracting.length > 0
        onClosed: view.timeline.cancelRetract()
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            QuietButton {
                objectName: "retractCancel"
                text: "取消"
                Layout.bottomMargin: 18
                onClicked: view.timeline.cancelRetract()
            }
            PrimaryButton {
                objectName: "retractConfirm"
                text: "撤回"
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                onClicked: view.timeline.confirmRetract()
            }
        }
    }
}
