import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Nembra.App
import Nembra.Timeline
import Nembra.ChatWebPreview

// The open room: header, banners, the message list (or the encrypted-room placeholder) and the bottom bar.
// Made afresh for every room, so nothing of one room's view stays for the next.
Item {
    id: view
    required property RoomTimeline timeline
    // The rooms the header's room-list popover offers; the shell's.
    property RoomList rooms: null
    objectName: "timelineView"

    RowLayout {
        anchors.fill: parent
        spacing: 0

    ColumnLayout {
        id: conversation
        spacing: 0
        Layout.fillWidth: true
        Layout.fillHeight: true

        // The composer keeps its layout while the pointer rests on the conversation or on a menu opened
        // from it.
        HoverHandler { id: conversationPointer }
        Binding {
            target: view.timeline.composer
            property: "pointed"
            value: conversationPointer.hovered || ComposerDesk.inPopup(view.Window.activeFocusItem)
        }

        TimelineHeader { timeline: view.timeline; rooms: view.rooms; Layout.fillWidth: true }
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
            Accessible.name: placeholderText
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
        RowLayout {
            visible: view.timeline.searching
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Text {
                textFormat: Text.PlainText
                objectName: "searchHint"
                text: view.timeline.reading.searchHint
                color: AppPalette.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            QuietButton { objectName: "cancelSearch"; text: "取消"; onClicked: view.timeline.closeSearch() }
        }
        RowLayout {
            objectName: "threadBanner"
            visible: view.timeline.reading.threadBanner.length > 0
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 10
            Text {
                textFormat: Text.PlainText
                objectName: "threadCount"
                text: view.timeline.reading.threadBanner
                color: AppPalette.primaryText
                font.pixelSize: 13
                Layout.fillWidth: true
            }
            QuietButton { objectName: "closeThread"; text: "返回会话"; onClicked: view.timeline.reading.closeThread() }
        }
        Rectangle { objectName: "listDivider"; color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        ReadingBanner {
            objectName: "historyBanner"
            visible: !view.timeline.encrypted && text.length > 0
            text: view.timeline.reading.bannerText
            tooltip: view.timeline.reading.bannerTooltip
            busy: view.timeline.reading.bannerBusy
            Layout.fillWidth: true
            actions: QuietButton {
                objectName: "resyncButton"
                visible: view.timeline.reading.bannerResync
                text: "重新同步"
                font.pixelSize: 11
                implicitHeight: 22
                onClicked: view.timeline.reading.resync()
            }
        }
        ReadingBanner {
            objectName: "jumpFailureBanner"
            visible: !view.timeline.encrypted && view.timeline.reading.jumpFailed
            text: "原消息已撤回或暂时不可用"
            Layout.fillWidth: true
            actions: [
                QuietButton { objectName: "retryJump"; text: "重试"; font.pixelSize: 11; implicitHeight: 22; onClicked: view.timeline.reading.retryJump() },
                QuietButton { objectName: "closeJump"; text: "关闭"; font.pixelSize: 11; implicitHeight: 22; onClicked: view.timeline.reading.closeJumpFailure() }
            ]
        }

        ListView {
            id: hits
            objectName: "searchHits"
            visible: view.timeline.searching && count > 0
            model: view.timeline.searching ? view.timeline.reading.searchHits : []
            clip: true
            interactive: contentHeight > height
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 110)
            delegate: Item {
                id: hit
                required property var modelData
                objectName: "searchHit"
                width: ListView.view.width
                height: 28
                Rectangle { anchors.fill: parent; color: hitHover.hovered ? AppPalette.chosen : "transparent" }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    // Server text: one plain line.
                    Text {
                        textFormat: Text.PlainText
                        text: hit.modelData.text
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        Layout.fillWidth: true
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: hit.modelData.date
                        color: AppPalette.muted
                        font.pixelSize: 12
                    }
                }
                HoverHandler { id: hitHover }
                TapHandler { onTapped: view.timeline.reading.openHit(hit.modelData.event) }
            }
        }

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
            // One viewport: with half of one, closing a thread on a slow machine did not get back to the end.
            // A larger buffer keeps more delegates alive and slows the first frames of a scroll from the end,
            // where each row coming in needs a new delegate until the rows going out have filled the buffer.
            cacheBuffer: Math.max(0, height * 1.0)
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: 10
            Layout.fillWidth: true
            Layout.fillHeight: true

            header: HistoryHeader { reading: view.timeline.reading }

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
            // A tap gives the keyboard focus to the message tapped, or to the list, taking it from the
            // composer without taking the list's grab.
            TapHandler {
                onTapped: (eventPoint) => {
                    const row = list.itemAt(eventPoint.position.x + list.contentX, eventPoint.position.y + list.contentY)
                    if (row && row.message)
                        row.forceActiveFocus()
                    else
                        list.forceActiveFocus()
                }
            }

            // By keys the list is one Tab stop: Up and Down go from message to message, bringing each into
            // view; the pages and ends scroll through the room's reading like the user's hand.
            activeFocusOnTab: true
            keyNavigationEnabled: false
            Accessible.role: Accessible.List
            Accessible.name: "消息列表"
            function shown(row) {
                return row.visible && row.height > 0 && row.y + row.height > contentY && row.y < contentY + height
            }
            function whole(row) {
                return row.y >= contentY - 1 && row.y + row.height <= contentY + height + 1
            }
            // The message in view nearest the top (by 1) or the bottom (by −1), whole where one shows whole.
            function messageInView(by) {
                let partly = null
                for (let i = by > 0 ? 0 : count - 1; i >= 0 && i < count; i += by) {
                    const row = itemAtIndex(i)
                    if (!row || !row.message || !shown(row))
                        continue
                    if (whole(row))
                        return row
                    partly = partly || row
                }
                return partly
            }
            // Where Tab enters: the message that had the keys last while it is still in view, else the one
            // in view nearest the bottom; the list itself when none shows.
            function keyEntry() {
                for (let i = 0; i < contentItem.children.length; ++i) {
                    const row = contentItem.children[i]
                    if (row.focus && row.message && shown(row))
                        return row
                }
                return messageInView(-1)
            }
            // The message that holds the keys, itself or by one of its controls.
            function focusedMessage() {
                for (let item = Window.activeFocusItem; item && item !== list; item = item.parent)
                    if (item.parent === contentItem)
                        return item.message ? item : null
                return null
            }
            // The next message (by 1) or the one before (by −1), brought into view at the bottom or the top;
            // from the list, or a message scrolled out of view, the one in view nearest the end moved from.
            function step(by) {
                const from = focusedMessage()
                if (!from || !shown(from)) {
                    const row = messageInView(-by)
                    if (row)
                        row.forceActiveFocus()
                    return
                }
                for (let i = from.index + by; i >= 0 && i < count; i += by) {
                    let row = itemAtIndex(i)
                    if (row && (!row.message || row.height === 0))
                        continue
                    if (!row || !whole(row)) {
                        view.timeline.reading.reveal(i, by < 0 ? 0 : 1)
                        row = itemAtIndex(i)
                    }
                    if (row && row.message)
                        row.forceActiveFocus()
                    return
                }
            }
            // After a page or an end the keys stay on a message in view, nearest the side scrolled to.
            function scrolled(by) {
                const from = focusedMessage()
                if (!from || !whole(from)) {
                    const row = messageInView(by)
                    if (row)
                        row.forceActiveFocus()
                }
            }
            Keys.onPressed: (event) => {
                const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    step(event.key === Qt.Key_Up ? -1 : 1)
                } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                    view.timeline.reading.page(event.key === Qt.Key_PageUp ? -1 : 1)
                    scrolled(event.key === Qt.Key_PageUp ? 1 : -1)
                } else if (event.key === Qt.Key_Home && ctrl) {
                    view.timeline.reading.toFirst()
                    scrolled(1)
                } else if (event.key === Qt.Key_End && ctrl) {
                    view.timeline.reading.toLatest()
                    scrolled(-1)
                } else {
                    return
                }
                event.accepted = true
            }
        }

        Rectangle {
            visible: !view.timeline.encrypted
            color: AppPalette.divider
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }
        BottomBar { visible: !view.timeline.encrypted; timeline: view.timeline; Layout.fillWidth: true }
    }

    // The page of a web link, or a DOI link's paper card, beside the conversation after a divider. Made
    // afresh for each link, so that nothing of one page stays for the next.
    Rectangle {
        visible: webPanel.active
        color: AppPalette.divider
        Layout.fillHeight: true
        Layout.preferredWidth: 1
    }
    Loader {
        id: webPanel
        objectName: "webLinkSlot"
        property string link: view.timeline.webLink
        onLinkChanged: { active = false; active = link.length > 0 }
        active: false
        Component.onCompleted: active = link.length > 0
        visible: active
        Layout.fillHeight: true
        Layout.minimumWidth: 300
        Layout.preferredWidth: 420
        Layout.maximumWidth: 520
        sourceComponent: WebPreviewPanel {
            link: webPanel.link
            workspace: view.timeline.workspace
            onCloseRequested: view.timeline.closeWebLink()
            onOpenOutsideRequested: view.timeline.openWebLinkOutside()
        }
    }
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
            DestructiveButton {
                objectName: "retractConfirm"
                text: "撤回"
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
                onClicked: view.timeline.confirmRetract()
            }
        }
    }

    TimelineReader { list: list; reading: view.timeline.reading }
    // A capsule over the list, at the bottom right of its centred column of at most 960.
    Button {
        id: latest
        objectName: "latestButton"
        visible: list.visible && view.timeline.reading.latestShown
        text: view.timeline.reading.latestLabel
        font.pixelSize: 13
        font.weight: Font.Medium
        leftPadding: 12
        rightPadding: 12
        implicitHeight: 34
        x: list.x + (list.width + Math.min(list.width, 960)) / 2 - width - 16
        y: list.y + list.height - height - 10
        contentItem: Row {
            spacing: 6
            Icon { name: Symbols.icon("arrow.down"); color: AppPalette.primaryText; size: 14; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                text: latest.text
                font: latest.font
                color: AppPalette.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Item {
            Rectangle {
                // The shadow: black at 0.12, 2 below.
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: AppPalette.surface
                border.width: 1
                border.color: Qt.rgba(AppPalette.muted.r, AppPalette.muted.g, AppPalette.muted.b, 0.25)
            }
        }
        onClicked: view.timeline.reading.toLatest()
    }
}
