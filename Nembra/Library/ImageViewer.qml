import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Library

// An image fitted to the space, at its natural size or at any scale.
Item {
    id: viewer
    property alias image: picture.image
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
            QuietButton { objectName: "imageFit"; text: "适合窗口"; onClicked: zoom.fitToSpace() }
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
        Flickable {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: Math.max(width, picture.width)
            contentHeight: Math.max(height, picture.height)
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            DecodedImage {
                id: picture
                width: implicitWidth * zoom.scale
                height: implicitHeight * zoom.scale
                x: (area.contentWidth - width) / 2
                y: (area.contentHeight - height) / 2
            }
        }
    }
}
