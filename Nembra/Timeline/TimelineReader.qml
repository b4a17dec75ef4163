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
    // A refill is laying the rows out again: the moves it makes ask for no further refill.
    property bool filling: false
    // The row whose place in the viewport is held while rows settle: the row an intent placed, or the row
    // at the top once the user scrolled. The viewport's top stays at y + anchor·(height − viewport) +
    // offset of it, so rows above that change height after layout (a recycled delegate resized, rich
    // text laid out, an image loaded) do not move what is being read, and a jumped-to row stays centred.
    property Item held: null
    property string heldKey: ""
    property real heldAnchor: 0
    property real heldOffset: 0
    // The end is held instead, after the list was taken there, until the user scrolls.
    property bool heldEnd: false
    // The viewport's top as last seen: the list's own sub-pixel adjustments are not the user's scrolling.
    property real seenY: 0
    visible: false

    function endY() {
        return Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
    }

    // A place never lies past either end of the content: a row centred near an end would leave an empty
    // band that the list, resting out of its bounds, keeps until a flick.
    function within(y) {
        return Math.min(endY(), Math.max(list.originY, y))
    }

    function apply(move) {
        if (applying)
            return
        applying = true
        move()
        seenY = list.contentY
        applying = false
        report()
    }

    // Rows made ahead of the viewport are made asynchronously, and one that lands after the list moved can
    // stay where the list was, leaving a stretch of the viewport without rows. After a change of geometry
    // such a stretch is closed by laying the rows out again from the first; the held row keeps its place.
    function refill() {
        const x = list.width / 2
        const header = list.headerItem
        const overHeader = !!header && list.contentY < header.y + header.height
        const pastEnd = list.contentY + list.height > endY() + list.height - list.bottomMargin - 1
        const gap = (!overHeader && list.indexAt(x, list.contentY + 1) < 0)
                    || (!pastEnd && list.indexAt(x, list.contentY + list.height - 1) < 0)
        if (!gap)
            return
        filling = true
        const spacing = list.spacing
        list.spacing = spacing + 1
        list.spacing = spacing
        list.forceLayout()
        filling = false
    }

    function hold(item, anchor, offset) {
        heldEnd = false
        held = item
        heldKey = item ? item.key : ""
        heldAnchor = anchor
        heldOffset = offset
    }

    function heldTop() {
        return held.y + heldAnchor * (held.height - list.height) + heldOffset
    }

    function keep() {
        // Following the end, or while the user scrolls, the viewport is not the reader's to hold.
        if (!laid || applying || reading.following || reading.userScrolling || list.moving)
            return
        let top = endY()
        if (!heldEnd) {
            if (!held)
                return
            // A delegate recycled for another row holds nothing any more.
            if (held.key !== heldKey) {
                hold(null, 0, 0)
                return
            }
            top = within(heldTop())
        }
        if (Math.abs(top - list.contentY) >= 0.5)
            apply(function() { reader.list.contentY = top })
    }

    // The viewport moved by the user's hand or the list's own: the row now at the top is held where it is.
    function holdTop() {
        let top = list.indexAt(list.width / 2, list.contentY + 1)
        // Over the history header the first row is the one to keep: older pages come in above it.
        const header = list.headerItem
        if (top < 0 && list.count > 0 && header && list.contentY < header.y + header.height)
            top = 0
        const item = top >= 0 ? list.itemAtIndex(top) : null
        hold(item, 0, item ? list.contentY - item.y : 0)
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
        const lastRow = reading.lastBubble()
        const last = lastRow >= 0 ? list.itemAtIndex(lastRow) : null
        const lastVisible = !!last && list.contentY + list.height >= last.y + last.height - 2
        reading.viewport(Math.max(0, end - list.contentY), item ? top : -1, item ? item.y - list.contentY : 0,
                         item ? item.height : 0, list.height, atTop, lastVisible)
        if (!filling)
            Qt.callLater(reader.refill)
    }

    Connections {
        target: reader.list
        function onContentYChanged() {
            const moved = Math.abs(reader.list.contentY - reader.seenY) > 1
            if (reader.laid && !reader.applying && (moved || reader.list.moving || reader.reading.userScrolling))
                reader.holdTop()
            if (!reader.applying)
                reader.seenY = reader.list.contentY
            reader.report()
        }
        function onContentHeightChanged() {
            reader.keep()
            reader.report()
        }
        function onHeightChanged() {
            reader.keep()
            reader.report()
        }
        function onOriginYChanged() {
            reader.keep()
            reader.report()
        }
        function onMovingChanged() { reader.reading.setMoving(reader.list.moving) }
    }
    Connections {
        target: reader.held
        function onYChanged() { reader.keep() }
        function onHeightChanged() { reader.keep() }
    }
    Connections {
        target: reader.reading
        function onScrollToEnd() {
            reader.apply(function() {
                reader.hold(null, 0, 0)
                reader.heldEnd = true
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
                reader.hold(reader.list.itemAtIndex(row), anchor, 0)
                if (reader.held)
                    reader.list.contentY = reader.within(reader.heldTop())
            })
        }
        function onHoldTop() { reader.holdTop() }
        // A page keeps a line of the last one in view, so that the reader sees where they were.
        function onScrollByPages(pages) {
            reader.apply(function() {
                reader.list.contentY = reader.within(reader.list.contentY + pages * Math.max(1, reader.list.height - 40))
                reader.holdTop()
            })
        }
        function onScrollToStart() {
            reader.apply(function() {
                reader.list.positionViewAtBeginning()
                reader.list.forceLayout()
                reader.holdTop()
            })
        }
        function onCentreRow(row) {
            reader.apply(function() {
                reader.list.forceLayout()
                reader.list.positionViewAtIndex(row, ListView.Center)
                reader.list.forceLayout()
                reader.hold(reader.list.itemAtIndex(row), 0.5, 0)
                if (reader.held)
                    reader.list.contentY = reader.within(reader.heldTop())
            })
        }
    }
    WheelWatcher {
        target: reader.list
        onWheeled: reader.reading.wheel()
        onDetached: reader.reading.detach()
    }
    Component.onCompleted: Qt.callLater(function() {
        // The rows are laid out before the room restores its spot; a view closed meanwhile has none.
        if (!reader || !reader.list)
            return
        reader.list.forceLayout()
        reader.laid = true
        reader.reading.laidOut()
        reader.report()
    })
    Component.onDestruction: reading.detach()
}
