import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// A line over the list with a message and its actions, in the caption size with 6 points around: the
// history banner and the failed jump.
Rectangle {
    id: banner
    property string text
    property string tooltip
    property bool busy: false
    property alias actions: actionRow.data
    color: AppPalette.surface
    implicitHeight: content.implicitHeight + 12
    border.color: AppPalette.divider

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 6
        spacing: 8
        Spinner {
            objectName: "bannerBusy"
            visible: banner.busy
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Text {
            textFormat: Text.PlainText
            text: banner.text
            color: AppPalette.primaryText
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.fillWidth: true
            HoverHandler { id: hover }
            PlainToolTip { shown: hover.hovered && banner.tooltip.length > 0; text: banner.tooltip }
        }
        Row { id: actionRow; spacing: 8 }
    }
}
