import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Pdf
import Nembra.App
import Nembra.Library

// A PDF document, continuous, with paging and zoom.
ColumnLayout {
    id: viewer
    property url source
    readonly property int page: pages.currentPage + 1
    // A link to outside the document, for the link rule to judge.
    signal linkActivated(string link)
    spacing: 8

    // The sheet's keys move the document, whichever of its controls has focus: the chat behind a
    // modal sheet never scrolls.
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => {
        const flick = viewer.pageFlick()
        const last = document.pageCount - 1
        if (event.key === Qt.Key_PageDown || (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier))
            viewer.show(Math.min(last, pages.currentPage + 1))
        else if (event.key === Qt.Key_PageUp)
            viewer.show(Math.max(0, pages.currentPage - 1))
        else if (event.key === Qt.Key_Home)
            viewer.show(0)
        else if (event.key === Qt.Key_End)
            viewer.show(last)
        else if ((event.key === Qt.Key_Down || event.key === Qt.Key_Up) && flick)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height,
                                                  flick.contentY + (event.key === Qt.Key_Down ? 40 : -40)))
        else
            return
        event.accepted = true
    }
    // The multi-page view's own scrolling table, which it does not expose.
    function pageFlick() {
        for (let i = 0; i < pages.children.length; ++i)
            if (pages.children[i].contentY !== undefined)
                return pages.children[i]
        return null
    }

    PdfDocument { id: document }
    PdfSource { document: document; source: viewer.source }
    PdfZoom { id: zoom }
    // Fitted to the width once the document is read, and by "适配"; the page being read stays.
    function fit() {
        const page = pages.currentPage
        zoom.reset()
        fitScale = pages.width / document.pagePointSize(0).width
        viewer.rescaleAt(page)
    }
    Connections {
        target: document
        function onStatusChanged() { if (document.status === PdfDocument.Ready) viewer.fit() }
    }

    RowLayout {
        Layout.preferredHeight: 32
        Text {
            objectName: "pdfPageLabel"
            textFormat: Text.PlainText
            text: "第 " + viewer.page + " / " + document.pageCount + " 页"
            color: AppPalette.primaryText
            // Digits of one width, so that the buttons beside it stay put while paging.
            font.family: "monospace"
            font.pixelSize: 13
        }
        QuietButton {
            objectName: "pdfPrevious"
            text: "上一页"
            enabled: pages.currentPage > 0
            onClicked: viewer.show(pages.currentPage - 1)
        }
        QuietButton {
            objectName: "pdfNext"
            text: "下一页"
            enabled: pages.currentPage + 1 < document.pageCount
            onClicked: viewer.show(pages.currentPage + 1)
        }
        Item { Layout.fillWidth: true }
        QuietButton { objectName: "pdfZoomOut"; text: "缩小"; onClicked: { zoom.zoomOut(); viewer.rescale() } }
        QuietButton { objectName: "pdfFit"; text: "适配"; onClicked: viewer.fit() }
        QuietButton { objectName: "pdfZoomIn"; text: "放大"; onClicked: { zoom.zoomIn(); viewer.rescale() } }
    }
    // The page's top edge at the top of the view. The view's own paging keeps the offset into the page
    // it leaves, measured against rows that may not be laid out yet, so pages landed ever lower.
    function show(page) {
        pages.goToLocation(page, Qt.point(0, 0), 0)
    }
    // A new scale keeps the page being read in view. Set apart from the jump, the view would take the
    // page under its centre at the old scale's offsets for the current one, before laying out its rows
    // at the new one; a jump with its scale lays them out first.
    function rescale() {
        viewer.rescaleAt(pages.currentPage)
    }
    function rescaleAt(page) {
        pages.goToLocation(page, Qt.point(0, 0), fitScale * zoom.factor)
    }
    property real fitScale: 1
    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        document: document
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        // The view's own links open any address at once: a press on a link is taken here, so that a
        // page link jumps and any other goes to the link rule.
        MouseArea {
            id: linkArea
            objectName: "pdfLinks"
            anchors.fill: parent
            z: 1
            property Item link: null
            // The link under the point: a page's text selection lies over its links, so every item
            // under the point is searched, this area left out.
            function linkIn(item, point) {
                for (let i = item.children.length - 1; i >= 0; --i) {
                    const child = item.children[i]
                    if (child === linkArea || !child.visible)
                        continue
                    const inside = item.mapToItem(child, point.x, point.y)
                    if (!child.contains(inside))
                        continue
                    if (child.link !== undefined && child.rectangle !== undefined && child.url !== undefined)
                        return child
                    const found = linkIn(child, inside)
                    if (found)
                        return found
                }
                return null
            }
            function linkAt(x, y) { return linkIn(pages, Qt.point(x, y)) }
            onPressed: (mouse) => {
                link = linkAt(mouse.x, mouse.y)
                mouse.accepted = link !== null
            }
            onClicked: {
                if (!link)
                    return
                if (link.page >= 0)
                    pages.goToLocation(link.page, link.location, link.zoom)
                else
                    viewer.linkActivated(link.url.toString())
                link = null
            }
        }
    }
}
