import QtQuick
import QtQuick.Layouts
import Nembra.App
import Nembra.ChatMemberText

// A message text laid out line by line, 4 points between rows: headings marked as headings, list rows
// with their marker and content on the first baseline 6 points apart and read as one element, and plain
// paragraphs. Each row is our writer's rich text, selectable; links are handed to `linkActivated`.
Column {
    id: view
    property var lines: []
    property color color: AppPalette.primaryText
    property color selectionColor
    // Whether the click that activated the last link held Ctrl, from the click itself.
    readonly property bool ctrlHeld: ctrlTaps.held
    signal linkActivated(string link)
    spacing: 4

    QtObject {
        id: ctrlTaps
        property bool held: false
    }

    // The link under the pointer in any row, for the bubble's one tooltip.
    property string hoveredLink: ""

    // A row's selectable rich text.
    component LineText: TextEdit {
        id: line
        textFormat: TextEdit.RichText
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        wrapMode: TextEdit.Wrap
        color: view.color
        selectionColor: view.selectionColor
        selectedTextColor: view.color
        font.pixelSize: 14
        onLinkActivated: (link) => view.linkActivated(link)
        TapHandler {
            acceptedModifiers: Qt.ControlModifier
            onTapped: { ctrlTaps.held = true; Qt.callLater(() => ctrlTaps.held = false) }
        }
        HoverHandler {
            cursorShape: line.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
        onHoveredLinkChanged: view.hoveredLink = hoveredLink
        LinkElements { onActivated: (link) => view.linkActivated(link) }
    }

    readonly property int count: rows.count
    // The widest row unwrapped, for a bubble that is as wide as its text.
    property real textWidth: 0
    function measure() {
        let widest = 0
        for (let i = 0; i < rows.count; ++i) {
            const shown = rows.itemAt(i)
            if (shown)
                widest = Math.max(widest, shown.implicitWidth)
        }
        textWidth = widest
    }

    // A positioner, not a layout, holds the rows an edited text regenerates: Qt 6.4's layouts keep
    // pointers to deleted delegates until their next polish. The rows are a model that tells which changed:
    // a growing text keeps the delegates of its unchanged rows.
    Repeater {
        id: rows
        model: MessageLineRows { lines: view.lines }
        onItemRemoved: Qt.callLater(view.measure)
        delegate: Loader {
            id: row
            required property string kind
            required property string marker
            required property string text
            required property int size
            readonly property bool listItem: kind === "item"
            objectName: "messageLine:" + kind
            width: view.width
            onImplicitWidthChanged: view.measure()
            Accessible.role: listItem ? Accessible.ListItem : kind === "heading" ? Accessible.Heading : Accessible.Paragraph
            Accessible.name: status === Loader.Ready ? item.plainText : ""
            sourceComponent: row.listItem ? listRow : textRow

            Component {
                id: textRow
                LineText {
                    readonly property string plainText: getText(0, length)
                    text: row.text
                    font.pixelSize: row.kind === "heading" ? row.size : 14
                    font.weight: row.kind === "heading" ? Font.DemiBold : Font.Normal
                    Accessible.ignored: true
                }
            }
            Component {
                id: listRow
                RowLayout {
                    readonly property string plainText: row.marker + " " + content.getText(0, content.length)
                    spacing: 6
                    Text {
                        text: row.marker
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 14
                        Accessible.ignored: true
                        Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                    }
                    LineText {
                        id: content
                        text: row.text
                        Accessible.ignored: true
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                    }
                }
            }
        }
    }
}
