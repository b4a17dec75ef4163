import QtQuick
import Nembra.ChatMemberText

// The links of the text item it lies in as a reader's link elements, each over the words it covers and
// pressed as a click follows it; none while no assistive technology listens. The elements are the text
// item's children, placed in its coordinates.
Repeater {
    id: elements
    readonly property TextEdit textItem: parent
    readonly property TextLinks found: TextLinks { document: elements.textItem.textDocument }
    signal activated(string link)
    model: found.links

    Item {
        id: link
        required property var modelData
        // Placed again whenever the text is laid out anew.
        readonly property real laidOut: elements.textItem.contentWidth + elements.textItem.contentHeight
        readonly property rect first: laidOut >= 0 ? elements.textItem.positionToRectangle(modelData.start) : Qt.rect(0, 0, 0, 0)
        readonly property rect last: laidOut >= 0 ? elements.textItem.positionToRectangle(modelData.end) : Qt.rect(0, 0, 0, 0)
        readonly property bool oneLine: first.y === last.y
        x: oneLine ? first.x : 0
        y: first.y
        width: oneLine ? last.x - first.x : elements.textItem.width
        height: oneLine ? first.height : last.y + last.height - first.y
        Accessible.role: Accessible.Link
        Accessible.name: modelData.text
        Accessible.description: modelData.target
        Accessible.onPressAction: elements.activated(link.modelData.href)
    }
}
