import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.AgentCards
import Nembra.ChatImage
import Nembra.ChatMemberText
import Nembra.ManagerInputs
import Nembra.ReadStatusView

// One message: the avatar column, then the sender line, quote, attachment, process, text and read line.
// Recycled between rows, so everything it shows comes from its roles.
Item {
    id: row
    readonly property RoomTimeline timeline: ListView.view ? ListView.view.timeline : null
    required property int index
    required property string key
    required property bool own
    required property bool soleAssistant
    required property int lead
    required property string senderName
    required property var senderPictures
    required property bool senderLine
    required property bool senderNameShown
    required property string time
    required property string timeTooltip
    required property string runState
    required property bool runStateWarning
    required property bool reminder
    required property bool mention
    required property string quote
    required property string quoteEvent
    required property bool image
    required property var file
    required property string taskTitle
    required property bool process
    required property bool textShown
    required property string richText
    required property int textBreaks
    required property var textLines
    required property string addressees
    required property bool readLine
    required property string readTime
    required property string elapsed
    required property int topPadding
    required property bool highlighted
    required property bool waiting
    required property int waitInset
    required property string spoken

    objectName: "bubble:" + key
    // A row the list's keys move to, unlike a run's; the focus ring goes round its column.
    readonly property bool message: true
    readonly property Item ringArea: column
    // One element for a reader: who wrote it, what and when; its controls are its children.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.spoken

    // The tooltip of the item it lies in, made when the item is first hovered: a row made while the list
    // scrolls does not pay for tooltips that are never shown. Shown once made, so that its pause starts.
    component HoverTip: Loader {
        id: tip
        property string text
        property bool hovered
        // Not laid out by the positioner it may lie in; the tooltip shows over its parent.
        visible: false
        active: false
        onHoveredChanged: if (hovered) active = true
        sourceComponent: Component {
            PlainToolTip {
                parent: tip.parent
                text: tip.text
                shown: tip.hovered && tip.status === Loader.Ready
            }
        }
    }
    width: ListView.view ? ListView.view.width : 0
    height: column.y + column.height

    // A mention opens the member's card; every other link goes to the room view's router.
    function activateLink(link) {
        const member = row.timeline.mention(row.key, link)
        if (member.id !== undefined) {
            memberCardLoader.active = true
            memberCardLoader.item.member = member
            memberCardLoader.item.open()
        } else {
            if (memberCardLoader.item)
                memberCardLoader.item.close()
            row.timeline.openLink(link, ctrlClick.held || lineRows.ctrlHeld)
        }
    }
    ListView.onPooled: {
        // The keys it had go back to the list, not to the message it is reused for.
        focus = false
        if (memberCardLoader.item)
            memberCardLoader.item.close()
        if (contextMenu.item)
            contextMenu.item.close()
    }
    // A layout whose sizes change while its row waits in the pool keeps its old arrangement: a reused row
    // lays out its new texts, inner layout first, once the list has placed it. A timer of the row's own, as
    // the row may be destroyed before then.
    ListView.onReused: arranger.restart()
    Timer {
        id: arranger
        interval: 0
        onTriggered: { content.ensurePolished(); line.ensurePolished() }
    }

    function openMenu(x, y) {
        contextMenu.active = true
        contextMenu.item.entries = row.timeline.menu(row.key)
        contextMenu.item.popup(x, y)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => row.openMenu(eventPoint.position.x, eventPoint.position.y)
    }
    // The menu key and Shift+F10 open the menu of the message the keys are on, over its text column.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            row.openMenu(column.x + 16, Math.min(height / 2, 24))
            event.accepted = true
        }
    }
    // Made on the first right click: most rows never open their menu, and it is costly to make.
    Loader {
        id: contextMenu
        active: false
        sourceComponent: Menu {
            id: menu
            parent: row
            objectName: "messageMenu"
            PopupName { popup: menu; name: "消息操作" }
            property var entries: []
            Instantiator {
                model: menu.entries
                delegate: MenuItem {
                    required property var modelData
                    objectName: "menu:" + modelData.action
                    id: entry
                    text: modelData.text
                    // The send date is a line of text, not an action.
                    enabled: modelData.action !== "date"
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: entry.text
                        font: entry.font
                        color: entry.modelData.destructive ? AppPalette.danger : entry.palette.text
                        opacity: entry.enabled ? 1 : 0.6
                        leftPadding: 8
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    onTriggered: row.timeline.act(row.key, modelData.action)
                }
                onObjectAdded: (index, item) => menu.insertItem(index, item)
                onObjectRemoved: (index, item) => menu.removeItem(item)
            }
        }
    }

    Item {
        id: column
        x: (row.width - width) / 2
        y: 0
        width: Math.min(row.width - 32, 960)
        height: row.topPadding + line.implicitHeight + (spinner.visible ? spinner.height + 5 : 0)

        Rectangle {
            anchors.fill: parent
            visible: row.highlighted
            objectName: "highlight"
            radius: 9
            color: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.14)
        }

        RowLayout {
            id: line
            y: row.topPadding
            width: parent.width
            spacing: 9

            Item { visible: row.own; Layout.fillWidth: true; Layout.minimumWidth: 32 }
            Avatar {
                objectName: "senderAvatar"
                visible: row.lead === TimelineRows.Avatar
                size: 30
                workspace: row.timeline ? row.timeline.workspace : null
                name: row.senderName
                pictures: row.senderPictures
                Layout.alignment: Qt.AlignTop
            }
            Item {
                visible: row.lead === TimelineRows.Placeholder
                implicitWidth: 30
                implicitHeight: 1
                Layout.alignment: Qt.AlignTop
            }

            ColumnLayout {
                id: content
                spacing: 4
                Layout.alignment: Qt.AlignTop
                Layout.maximumWidth: column.width - 80

                RowLayout {
                    objectName: "senderLine"
                    visible: row.senderLine
                    spacing: 9
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text {
                        visible: row.senderNameShown
                        text: row.senderName
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.maximumWidth: 280
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: row.time
                        color: AppPalette.muted
                        font.pixelSize: 12
                        HoverHandler { id: timeHover }
                        HoverTip { text: row.timeTooltip; hovered: timeHover.hovered }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "runState"
                        visible: row.runState.length > 0
                        text: row.runState
                        color: row.runStateWarning ? AppPalette.pendingTool : AppPalette.muted
                        font.pixelSize: 13
                    }
                    Row {
                        visible: row.reminder
                        spacing: 3
                        Icon { name: "bell"; color: AppPalette.primaryText; size: 13; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: "主动提醒"; color: AppPalette.primaryText; font.pixelSize: 13 }
                    }
                    Text { textFormat: Text.PlainText; visible: row.mention; text: "@你"; color: AppPalette.primaryText; font.pixelSize: 13 }
                }

                Text {
                    objectName: "quote"
                    visible: row.quote.length > 0
                    text: row.quote
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: content.Layout.maximumWidth
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    // Goes to the quoted message, also when it is not loaded.
                    TapHandler { onTapped: row.timeline.jumpTo(row.quoteEvent) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }

                // The picture and the file are made only for the rows that show them.
                Loader {
                    active: row.image
                    visible: active
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: ChatImage {
                        workspace: row.timeline ? row.timeline.workspace : null
                        file: row.image && row.timeline ? row.timeline.attachment(row.key) : undefined
                        mine: row.own
                    }
                }
                // The file a task output or a media message offers.
                Loader {
                    active: !row.image && row.file.name !== undefined
                    visible: active
                    Layout.preferredWidth: Math.min(Math.max(implicitWidth, 220), 360, content.Layout.maximumWidth)
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: FileRow {
                        objectName: "fileRow"
                        name: row.file.name || ""
                        detail: row.file.detail || ""
                        origin: row.file.origin || ""
                        symbol: row.file.icon || ""
                        path: row.file.path || ""
                        label: row.file.label || ""
                        onActivated: row.timeline.openFile(row.key)
                    }
                }
                Row {
                    objectName: "taskLink"
                    visible: !row.image && row.taskTitle.length > 0
                    spacing: 4
                    Icon { name: "briefcase"; color: AppPalette.muted; size: 12; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: row.taskTitle
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        width: Math.min(implicitWidth, 300)
                    }
                    HoverHandler { id: taskHover }
                    HoverTip { text: "查看所属任务"; hovered: taskHover.hovered }
                    TapHandler { onTapped: row.timeline.openTask(row.key) }
                }

                ToolProcess {
                    visible: row.process
                    timeline: row.timeline
                    key: row.process ? row.key : ""
                    Layout.fillWidth: true
                }

                Rectangle {
                    objectName: "bubbleText"
                    // Over a link its target, which the link's text may hide; elsewhere the send date.
                    HoverHandler { id: textHover }
                    PlainToolTip {
                        objectName: "textTip"
                        readonly property string link: body.hoveredLink.length > 0 ? body.hoveredLink : lineRows.hoveredLink
                        text: link.length > 0 ? link : row.timeTooltip
                        shown: textHover.hovered && (link.length > 0 ? !link.startsWith("nembra-mention:")
                                                                     : row.timeTooltip.length > 0)
                    }
                    visible: row.textShown && (!secureInput.active || body.length > 0 || lineRows.count > 0)
                    radius: 11
                    color: row.soleAssistant ? "transparent" : (row.own ? AppPalette.chosen : AppPalette.canvas)
                    readonly property int inset: row.soleAssistant ? 0 : 10
                    readonly property int insetV: row.soleAssistant ? 2 : 6
                    implicitWidth: Math.min(Math.max(lineRows.count > 0 ? lineRows.textWidth : body.shownWidth, addresseeLine.visible ? addresseeLine.implicitWidth : 0),
                                            content.Layout.maximumWidth - 2 * inset) + 2 * inset
                    implicitHeight: textColumn.height + 2 * insetV
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Column {
                        id: textColumn
                        x: parent.inset
                        y: parent.insetV
                        width: parent.width - 2 * parent.inset
                        spacing: 4
                        // The addressed users the text does not mention; our writer's rich text.
                        Text {
                            id: addresseeLine
                            objectName: "addressees"
                            visible: row.addressees.length > 0
                            width: parent.width
                            text: row.addressees
                            textFormat: Text.RichText
                            wrapMode: Text.Wrap
                            color: AppPalette.primaryText
                            font.pixelSize: 14
                            onLinkActivated: (link) => row.activateLink(link)
                        }
                        // The message text as our writer's rich text: selectable, links through the router.
                        // Laid out once for each text, at the widest the bubble may be: a width that followed the
                        // natural width would have the text laid out unwrapped again to measure it. The bubble is
                        // as wide as the widest line, or the whole width once a line wraps (more lines than the
                        // text's own); lines aligned to the right or the centre move with the bubble's edge, and
                        // the pointer reaches the text only within the bubble.
                        TextEdit {
                            id: body
                            objectName: "messageText"
                            readonly property bool wraps: lineCount > row.textBreaks + 1
                            readonly property real shownWidth: wraps ? width : contentWidth
                            visible: lineRows.count === 0
                            x: (textColumn.width - width) * (effectiveHorizontalAlignment === TextEdit.AlignRight ? 1
                                                             : effectiveHorizontalAlignment === TextEdit.AlignHCenter ? 0.5 : 0)
                            width: content.Layout.maximumWidth - 2 * textColumn.parent.inset
                            containmentMask: Item {
                                parent: body
                                x: -body.x
                                width: textColumn.width
                                height: body.height
                            }
                            // One format for the item's life: a text item switched between rich and plain text
                            // keeps the other form's text. A Manager's request reads without its marker.
                            text: row.richText
                            textFormat: TextEdit.RichText
                            readOnly: true
                            selectByMouse: true
                            persistentSelection: false
                            wrapMode: TextEdit.Wrap
                            color: AppPalette.primaryText
                            selectionColor: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.3)
                            selectedTextColor: AppPalette.primaryText
                            font.pixelSize: 14
                            onLinkActivated: (link) => row.activateLink(link)
                            // Whether the click that activates a link held Ctrl, from the click itself: the
                            // keyboard's state asked afterwards may differ, and synthetic events never set it.
                            // Its tap comes before the text's link, and holds only for that click.
                            TapHandler {
                                id: ctrlClick
                                property bool held: false
                                acceptedModifiers: Qt.ControlModifier
                                onTapped: { held = true; Qt.callLater(() => held = false) }
                            }
                            HoverHandler {
                                cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                            }
                            LinkElements { onActivated: (link) => row.activateLink(link) }
                        }
                        MessageLines {
                            id: lineRows
                            objectName: "messageLines"
                            visible: lineRows.count > 0
                            width: parent.width
                            lines: row.textLines
                            selectionColor: body.selectionColor
                            onLinkActivated: (link) => row.activateLink(link)
                        }
                    }

                    // The card of a mentioned member; the text view's only state. Made on the first click of a
                    // mention: most rows never open it, and a row made while scrolling would pay for it.
                    Loader {
                        id: memberCardLoader
                        active: false
                        sourceComponent: Popup {
                            id: memberCard
                            objectName: "memberCard"
                            PopupName { popup: memberCard; name: "成员名片" }
                            parent: textColumn.parent
                            property var member: ({})
                            y: parent.height + 4
                            padding: 14
                            onClosed: member = ({})
                            background: Rectangle {
                                radius: 10
                                color: AppPalette.surface
                                border.color: AppPalette.divider
                            }
                            contentItem: RowLayout {
                                spacing: 10
                                Avatar {
                                    size: 34
                                    objectName: "memberAvatar"
                                    workspace: row.timeline ? row.timeline.workspace : null
                                    name: memberCard?.member?.name || ""
                                    pictures: memberCard?.member?.pictures || []
                                    Layout.alignment: Qt.AlignTop
                                }
                                ColumnLayout {
                                    spacing: 4
                                    Text {
                                        objectName: "memberName"
                                        text: memberCard?.member?.name || ""
                                        textFormat: Text.PlainText
                                        color: AppPalette.primaryText
                                        font.pixelSize: 15
                                        font.weight: Font.DemiBold
                                    }
                                    TextEdit {
                                        objectName: "memberID"
                                        text: memberCard?.member?.id || ""
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        color: AppPalette.muted
                                        font.pixelSize: 12
                                    }
                                }
                            }
                        }
                    }
                }

                // A Manager's request for a credential: its card, while the bubble is on screen.
                Loader {
                    id: secureInput
                    readonly property var inputs: row.timeline && row.timeline.managerInput ? row.timeline.secureInputs : null
                    active: secureInput.inputs !== null && secureInput.inputs.revision >= 0 && secureInput.inputs.carries(row.key)
                    visible: active
                    Layout.preferredWidth: Math.min(380, content.Layout.maximumWidth)
                    sourceComponent: SecureInputCardView {
                        id: cardView
                        readonly property var inputs: secureInput.inputs
                        readonly property string bubble: row.key
                        property string held: ""
                        // Who holds the card: the row loses its link to the inputs while it is torn down.
                        property var holder: null
                        // Asked again on every change of the cards: an edit of the request makes its card anew.
                        card: inputs && inputs.revision >= 0 ? inputs.card(bubble) : null
                        onCardChanged: {
                            if (held.length > 0 && held !== bubble && holder)
                                holder.release(held);
                            held = bubble;
                            holder = inputs || holder;
                        }
                        Component.onDestruction: if (held.length > 0 && holder) holder.release(held)
                    }
                }

                MessageCardsView {
                    cards: row.timeline && !row.own ? row.timeline.cards(row.key) : null
                    workspace: row.timeline ? row.timeline.workspace : null
                    roomId: row.timeline ? row.timeline.roomID : ""
                    messageId: row.key
                    Layout.preferredWidth: visible ? content.Layout.maximumWidth : 0
                }

                DecisionCardsView {
                    timeline: row.timeline
                    key: row.key
                    Layout.preferredWidth: visible ? content.Layout.maximumWidth : 0
                }

                // The time, then the own message's read status or an answer's run time, on one line.
                Row {
                    objectName: "readLine"
                    visible: row.readLine
                    spacing: 6
                    Layout.alignment: row.own ? Qt.AlignRight : Qt.AlignLeft
                    Text {
                        textFormat: Text.PlainText
                        objectName: "readTime"
                        text: row.readTime
                        color: AppPalette.muted
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.elapsed.length > 0
                        text: row.elapsed
                        color: AppPalette.muted
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ReadStatus {
                        id: readStatus
                        objectName: "readStatus"
                        visible: row.own && readStatus.model.text.length > 0
                        workspace: row.own && row.timeline ? row.timeline.workspace : null
                        roomId: row.timeline ? row.timeline.roomID : ""
                        messageId: row.own ? row.key : ""
                        assistant: row.timeline ? row.timeline.assistant : false
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Avatar {
                objectName: "ownAvatar"
                visible: row.own
                size: 30
                workspace: row.timeline ? row.timeline.workspace : null
                name: "我"
                pictures: row.senderPictures
                Layout.alignment: Qt.AlignTop
            }
            Item { visible: !row.own; Layout.fillWidth: true }
        }

        Spinner {
            id: spinner
            objectName: "waitSpinner"
            visible: row.waiting
            x: row.waitInset
            y: line.y + line.implicitHeight + 5
            width: 16
            height: 16
            padding: 0
            Accessible.name: "助手已读，等待回复"
        }
    }
}
