import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// A room list: header (title or search), search field, invitations and the grouped conversations.
ColumnLayout {
    id: view
    required property RoomList list
    spacing: list.embedded ? 3 : 12

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: view.list.embedded ? 2 : 14
        Layout.leftMargin: view.list.embedded ? 4 : 16
        Layout.rightMargin: view.list.embedded ? 4 : 16
        SearchField {
            visible: view.list.embedded
            list: view.list
            Layout.fillWidth: true
        }
        Text {
            textFormat: Text.PlainText
            visible: !view.list.embedded
            text: view.list.headerTitle
            color: AppPalette.primaryText
            font.pixelSize: 18
            font.weight: Font.Medium
            Layout.fillWidth: true
        }
        InboxButton { objectName: "roomListInbox"; tray: view.list.inbox }
    }

    SearchField {
        visible: !view.list.embedded
        list: view.list
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
    }

    ListView {
        id: rows
        objectName: "roomRows"
        model: view.list
        clip: true
        spacing: 3
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: view.list.embedded ? contentHeight : -1
        Layout.maximumHeight: view.list.embedded ? contentHeight : Number.POSITIVE_INFINITY
        leftMargin: view.list.embedded ? 0 : 8
        rightMargin: view.list.embedded ? 0 : 8
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        keyNavigationEnabled: false

        // Up and Down go from room to room, over headings and invitations, scrolling it into view, and
        // stop at either end with the focus kept where it is.
        function stepFrom(index, by) {
            for (let i = index + by; i >= 0 && i < count; i += by) {
                positionViewAtIndex(i, ListView.Contain)
                const row = itemAtIndex(i)
                if (row && row.model.kind === "room") {
                    row.item.forceActiveFocus()
                    return
                }
            }
            positionViewAtIndex(index, ListView.Contain)
        }

        delegate: Loader {
            required property var model
            required property int index
            width: rows.width - rows.leftMargin - rows.rightMargin
            // A row scrolled out waits in the pool for another room: the keys it had go back to the list.
            ListView.onPooled: focus = false
            Keys.onUpPressed: rows.stepFrom(index, -1)
            Keys.onDownPressed: rows.stepFrom(index, 1)
            sourceComponent: model.kind === "heading" ? heading : (model.kind === "invitation" ? invitation : room)
            Component {
                id: heading
                Text {
                    textFormat: Text.PlainText
                    text: model.title
                    color: AppPalette.muted
                    font.pixelSize: 12
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 9
                }
            }
            Component { id: room; RoomRow { row: model; list: view.list } }
            Component { id: invitation; InvitationRow { row: model; list: view.list } }
        }

        // Below the invitations, and part of the content, so that the embedded list grows to show it.
        footer: Item {
            width: rows.width - rows.leftMargin - rows.rightMargin
            height: view.list.empty ? emptyText.implicitHeight : 0
            Text {
                id: emptyText
                textFormat: Text.PlainText
                objectName: "emptyText"
                visible: view.list.empty
                text: view.list.emptyText
                color: AppPalette.muted
                font.pixelSize: 13
                padding: 12
            }
        }
    }
}
