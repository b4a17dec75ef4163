import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The application's own save and open panel, for a desktop that offers none: the folder's entries
// with their dates and sizes, a name field that also takes a full path, 取消 and the accept button.
// `chosen` gives the file after the panel has closed; closing otherwise gives `dismissed`.
AppDialog {
    id: panel
    objectName: "filePanel"
    property bool saving: false
    property alias nameFilters: listing.nameFilters
    property string failure
    property string proposed
    property bool accepting: false
    signal chosen(url file)
    signal dismissed()

    width: Math.max(480, Math.min(680, (parent ? parent.width : 700) - 40))
    height: Math.max(400, Math.min(540, (parent ? parent.height : 560) - 40))

    // Opens the panel over `folder`, the name field holding `name`.
    function show(folder, name) {
        failure = ""
        accepting = false
        listing.folder = folder
        listing.refresh()
        proposed = name
        nameField.text = name
        open()
    }
    function go(folder) {
        failure = ""
        listing.folder = folder
        entries.currentIndex = -1
    }
    // The row's file into the name field; a folder is entered, a file taken, by activating it.
    function pick(index) {
        entries.currentIndex = index
        const entry = entries.currentItem
        if (entry && !entry.folder)
            nameField.text = entry.name
    }
    function activate(index) {
        entries.currentIndex = index
        const entry = entries.currentItem
        if (!entry)
            return
        if (entry.folder) {
            go(entry.file)
        } else {
            nameField.text = entry.name
            accept()
        }
    }
    function accept() {
        const answer = FilePanel.resolve(listing.folder, nameField.text, saving)
        if (answer.folder !== undefined) {
            go(answer.folder)
            // A folder typed in is entered; the name to save under is the proposed one again.
            nameField.text = saving ? proposed : ""
            return
        }
        if (answer.error !== undefined) {
            failure = answer.error
            return
        }
        accepting = true
        close()
        chosen(answer.file)
    }

    onOpened: nameField.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: if (!accepting) dismissed()

    FolderListing { id: listing }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            QuietButton {
                objectName: "filePanelUp"
                text: "上一级"
                Accessible.name: "上一级文件夹"
                enabled: listing.parentFolder.toString().length > 0
                onClicked: panel.go(listing.parentFolder)
            }
            QuietButton {
                objectName: "filePanelHome"
                text: "主文件夹"
                Accessible.name: text
                onClicked: panel.go(FilePanel.home)
            }
            Text {
                objectName: "filePanelFolder"
                text: listing.shownFolder
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: AppPalette.muted
                font.pixelSize: 12
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: "当前文件夹：" + text
            }
        }

        // The columns' names, over the rows' texts.
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.leftMargin: 12 + 15 + 10
            Layout.rightMargin: 12
            Repeater {
                model: [{ text: "名称", width: -1 }, { text: "修改日期", width: 150 }, { text: "大小", width: 70 }]
                Text {
                    required property var modelData
                    text: modelData.text
                    textFormat: Text.PlainText
                    horizontalAlignment: modelData.text === "大小" ? Text.AlignRight : Text.AlignLeft
                    color: AppPalette.muted
                    font.pixelSize: 11
                    Layout.fillWidth: modelData.width < 0
                    Layout.preferredWidth: modelData.width < 0 ? -1 : modelData.width
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 8
            color: AppPalette.canvas
            border.color: entries.activeFocus ? AppPalette.actionPrimary : AppPalette.divider

            ListView {
                id: entries
                objectName: "filePanelEntries"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: listing
                currentIndex: -1
                activeFocusOnTab: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: "文件夹内容"
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) panel.pick(0)
                onCurrentIndexChanged: if (activeFocus) panel.pick(currentIndex)
                Keys.onReturnPressed: panel.activate(currentIndex)
                Keys.onEnterPressed: panel.activate(currentIndex)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Backspace && listing.parentFolder.toString().length > 0) {
                        panel.go(listing.parentFolder)
                        event.accepted = true
                    }
                }

                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string name
                    required property url file
                    required property bool isFolder
                    required property string size
                    required property string modified
                    readonly property bool folder: isFolder
                    width: ListView.view.width
                    height: 30
                    radius: 5
                    color: ListView.isCurrentItem ? AppPalette.chosen : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: isFolder ? "文件夹 " + name : name + "，" + size + "，" + modified
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 10
                        Icon {
                            name: entry.isFolder ? "folder" : "doc"
                            color: entry.isFolder ? AppPalette.actionPrimary : AppPalette.muted
                            size: 15
                        }
                        Text {
                            objectName: "filePanelEntryName"
                            text: entry.name
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: AppPalette.primaryText
                            font.pixelSize: 13
                            Layout.fillWidth: true
                        }
                        Text {
                            objectName: "filePanelEntryDate"
                            text: entry.modified
                            textFormat: Text.PlainText
                            color: AppPalette.muted
                            font.pixelSize: 12
                            Layout.preferredWidth: 150
                        }
                        Text {
                            objectName: "filePanelEntrySize"
                            text: entry.size
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignRight
                            color: AppPalette.muted
                            font.pixelSize: 12
                            Layout.preferredWidth: 70
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: panel.pick(entry.index)
                        onDoubleClicked: panel.activate(entry.index)
                    }
                }
            }
            Text {
                anchors.centerIn: parent
                visible: entries.count === 0
                text: listing.failure.length > 0 ? listing.failure : "此文件夹是空的。"
                textFormat: Text.PlainText
                color: AppPalette.muted
                font.pixelSize: 13
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Text {
                text: "文件名"
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 13
            }
            TextField {
                id: nameField
                objectName: "filePanelName"
                Accessible.name: "文件名"
                placeholderText: panel.saving ? "文件名或完整路径" : "文件名或完整路径（可选）"
                selectByMouse: true
                font.pixelSize: 13
                Layout.fillWidth: true
                onTextEdited: panel.failure = ""
                onAccepted: panel.accept()
            }
        }
        Text {
            objectName: "filePanelError"
            visible: text.length > 0
            text: panel.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppPalette.danger
            font.pixelSize: 12
            Layout.fillWidth: true
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        QuietButton {
            objectName: "filePanelCancel"
            text: "取消"
            Accessible.name: text
            Layout.bottomMargin: 18
            onClicked: panel.close()
        }
        PrimaryButton {
            objectName: "filePanelAccept"
            text: panel.saving ? "保存" : "打开"
            Accessible.name: text
            enabled: nameField.text.trim().length > 0
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            onClicked: panel.accept()
        }
    }
}
