import QtQuick
import Nembra.Timeline

// Between the message list and the room's reading: reports the list's geometry and the user's scrolling,
// and carries out what the reading asks of the list. Scrolls jump; nothing animates.
Item {
    id: reader
    required property ListView list
    required property RoomReading reading
    property bool laid: false
    // An intent is being applied: its own moves are reported once, when it is done.
    property bool applying: false
    visible: false

    function endY() {
        return Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
    }

    function apply(move) {
        if (applying)
            return
        applying = true
        move()
        applying = false
        report()
    }

    function report() {
        if (!laid || applying)
            return
        const end = endY()
        const top = list.indexAt(list.width / 2, list.contentY + 1)
        const item = top >= 0 ? list.itemAtIndex(top) : null
        const header = list.headerItem
        const below = header ? list.contentY - header.y : -2
        const atTop = !!header && header.height > 0 && below >= -1 && below < header.height
        reading.viewport(Math.max(0, end - list.contentY), item ? top : -1, item ? item.y - list.contentY : 0,
                         item ? item.height : 0, list.height, atTop)
    }

    Connections {
        target: reader.list
        function onContentYChanged() { reader.report() }
        function onContentHeightChanged() { reader.report() }
        function onHeightChanged() { reader.report() }
        function onOriginYChanged() { reader.report() }
        function onMovingChanged() { reader.reading.setMoving(reader.list.moving) }
    }
    Connections {
        target: reader.reading
        function onScrollToEnd() {
            reader.apply(function() {
                reader.list.positionViewAtEnd()
                reader.list.forceLayout()
                // The end as the distance to it is measured, so that the list counts as being there.
                reader.list.contentY = reader.endY()
            })
        }
        function onScrollToRow(row, anchor) {
            reader.apply(function() {
                reader.list.positionViewAtIndex(row, ListView.Beginning)
                reader.list.forceLayout()
                const item = reader.list.itemAtIndex(row)
                if (item)
                    reader.list.contentY = item.y + anchor * (item.height - reader.list.height)
            })
        }
        function onCentreRow(row) {
            reader.apply(function() {
                reader.list.forceLayout()
                reader.list.positionViewAtIndex(row, ListView.Center)
            })
        }
    }
    WheelWatcher {
        target: reader.list
        onWheeled: reader.reading.wheel()
        onDetached: reader.reading.detach()
    }
    Component.onCompleted: Qt.callLater(function() {
        // The rows are laid out before the room restores its spot.
        reader.list.forceLayout()
        reader.laid = true
        reader.reading.laidOut()
        reader.report()
    })
    Component.onDestruction: reading.detach()
}
