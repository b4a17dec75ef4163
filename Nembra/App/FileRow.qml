import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One clickable file or folder: icon, name and detail, or with `columns` the origin, day and detail
// on the same line. Texts come from the model; the symbol is a model symbol name.
Item {
    id: row
    property string name
    property string detail
    property string origin
    property string day
    property string symbol
    property string path
    property string label
    property bool directory
    property bool columns
    signal activated()

    implicitHeight: Math.max(32, content.implicitHeight) + (columns ? 0 : 8)
    implicitWidth: content.implicitWidth

    Accessible.role: Accessible.Button
    Accessible.name: row.label
    KeyActivation { onActivated: row.activated() }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.topMargin: row.columns ? 0 : 4
        anchors.bottomMargin: row.columns ? 0 : 4
        spacing: 9

        Rectangle {
            Layout.preferredWidth: row.columns ? 20 : 28
            Layout.preferredHeight: row.columns ? 20 : 28
            radius: 6
            color: row.columns ? "transparent" : AppPalette.canvas
            Icon {
                anchors.centerIn: parent
                name: Symbols.icon(row.symbol)
                color: row.directory ? AppPalette.actionPrimary : AppPalette.muted
                size: row.columns ? 16 : 18
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Text {
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: AppPalette.primaryText
                font.pixelSize: 13
                Layout.fillWidth: true
            }
            Text {
                visible: !row.columns && !row.directory
                text: row.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppPalette.muted
                font.pixelSize: 12
                Layout.fillWidth: true
            }
        }
        Text {
            visible: row.columns
            text: row.origin
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
        Text {
            visible: row.columns
            text: row.day
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.preferredWidth: 88
        }
        Text {
            visible: row.columns
            text: row.directory ? "" : row.detail
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            color: AppPalette.muted
            font.pixelSize: 12
            Layout.preferredWidth: 118
        }
        Icon { name: "chevron-right"; color: AppPalette.muted; size: 12 }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
        ToolTip.visible: containsMouse && row.path.length > 0
        ToolTip.delay: 600
        ToolTip.text: row.path
    }
}
