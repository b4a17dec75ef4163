import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The popover of the inbox: the heading, then the entries, pending decisions first.
ColumnLayout {
    id: list
    required property InboxTray tray
    signal picked(string key)
    spacing: 10

    Text { text: list.tray.heading; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; font.weight: Font.Medium }
    Text {
        objectName: "inboxEmpty"
        visible: list.tray.empty
        text: list.tray.emptyText
        textFormat: Text.PlainText
        color: AppPalette.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    ListView {
        id: rows
        objectName: "inboxRows"
        visible: !list.tray.empty
        model: list.tray.rows
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        implicitHeight: Math.min(contentHeight, 320)
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: AbstractButton {
            id: entry
            required property string key
            required property string title
            required property string detail
            required property bool pending
            required property bool unread
            required property string origin
            required property string time
            required property string name
            required property var pictures
            objectName: "inboxEntry:" + key
            width: rows.width
            Accessible.name: title
            onClicked: list.picked(key)
            background: null
            contentItem: RowLayout {
                spacing: 9
                Avatar { workspace: list.tray.workspace; name: entry.name; pictures: entry.pictures; size: 28; Layout.alignment: Qt.AlignTop }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    RowLayout {
                        Layout.fillWidth: true
                        Text { text: entry.title; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 13; elide: Text.ElideRight; maximumLineCount: 1; Layout.fillWidth: true }
                        Text { visible: entry.pending; text: "待处理"; textFormat: Text.PlainText; color: AppPalette.pendingTool; font.pixelSize: 11 }
                        Text { visible: entry.unread; text: "未读"; textFormat: Text.PlainText; color: AppPalette.primaryText; font.pixelSize: 11 }
                    }
                    Text {
                        visible: entry.detail.length > 0
                        text: entry.detail
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Text { text: entry.origin; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 11; elide: Text.ElideRight; maximumLineCount: 1; Layout.fillWidth: true }
                        Text { text: entry.time; textFormat: Text.PlainText; color: AppPalette.muted; font.pixelSize: 11 }
                    }
                }
            }
        }
    }
}
