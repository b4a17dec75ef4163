import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// An image fitted to the space, at its natural size or at any scale.
Item {
    id: viewer
    property alias image: picture.image
    readonly property real shownWidth: picture.implicitWidth * zoom.scale
    readonly property real shownHeight: picture.implicitHeight * zoom.scale
    ImageZoom {
        id: zoom
        objectName: "imageZoom"
        availableWidth: viewer.width
        availableHeight: viewer.height
        imageWidth: picture.implicitWidth
        imageHeight: picture.implicitHeight
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.preferredHeight: 32
            QuietButton {
                objectName: "imageFit"
                text: "适合窗口"
                onClicked: {
                    zoom.fitToSpace()
                    area.contentX = 0
                    area.contentY = 0
                }
            }
            QuietButton { objectName: "imageNatural"; text: "原始大小"; onClicked: zoom.naturalSize() }
            Slider {
                objectName: "imageSlider"
                implicitWidth: 142
                from: zoom.sliderFrom
                to: zoom.sliderTo
                value: zoom.scale
                Accessible.name: "图片缩放"
                onMoved: zoom.scale = value
            }
            Text {
                objectName: "imagePercent"
                textFormat: Text.PlainText
                text: zoom.percent
                font.family: "monospace"
                color: AppPalette.primaryText
            }
        }
        // The flickable scrolls over the scaled size; the picture stays over the viewport and draws
        // only what shows there.
        Flickable {
            id: area
            objectName: "imageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: Math.max(width, viewer.shownWidth)
            contentHeight: Math.max(height, viewer.shownHeight)
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            DecodedImage {
                id: picture
                objectName: "decodedImage"
                x: area.contentX
                y: area.contentY
                width: area.width
                height: area.height
                imageScale: zoom.scale
                origin: Qt.point((area.contentWidth - viewer.shownWidth) / 2 - area.contentX,
                                 (area.contentHeight - viewer.shownHeight) / 2 - area.contentY)
            }
        }
    }
}
