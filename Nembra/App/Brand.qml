import QtQuick
import QtQuick.Layouts
import Nembra.App

// The logo and the product title.
RowLayout {
    property bool narrow: false
    property color titleColor: AppPalette.primaryText
    spacing: 10

    Image {
        visible: BrandMark.hasLogo
        source: BrandMark.logo
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        sourceSize: Qt.size(64, 64)
        fillMode: Image.PreserveAspectFit
        smooth: true
        Accessible.ignored: true
    }
    Text {
        textFormat: Text.PlainText
        visible: !narrow
        text: BrandMark.title
        color: titleColor
        font.pixelSize: 15
        font.weight: Font.Medium
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 13
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}
