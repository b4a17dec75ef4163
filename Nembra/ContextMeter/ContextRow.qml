import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One covered agent: picture, ring, name with usage and status, and its one action.
Item {
    id: row
    required property QtObject control
    required property QtObject workspace
    required property int hit
    required property string agent
    required property string name
    required property var pictures
    required property real fraction
    required property int band
    required property string summary
    required property string status
    required property string tone
    required property string action
    required property string actionText
    required property string tooltip
    required property string accessibleName
    implicitHeight: Math.max(hit, layout.implicitHeight)
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: 7
        Avatar {
            workspace: row.workspace
            name: row.name
            pictures: row.pictures
            size: 22
        }
        UsageRing { width: 16; height: 16; Layout.preferredWidth: 16; Layout.preferredHeight: 16; fraction: row.fraction; band: row.band }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                maximumLineCount: 2
                elide: Text.ElideMiddle
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppPalette.ink
            }
            Text {
                textFormat: Text.PlainText
                visible: row.summary.length > 0
                text: row.summary
                font.pixelSize: 11
                font.family: "monospace"
                color: AppPalette.muted
            }
            Text {
                textFormat: Text.PlainText
                visible: row.status.length > 0
                text: row.status
                font.pixelSize: 11
                color: row.tone === "Danger" ? AppPalette.danger
                     : row.tone === "Success" ? AppPalette.success : AppPalette.muted
            }
        }
        Item {
            objectName: "contextAction"
            Layout.minimumWidth: row.hit
            Layout.minimumHeight: row.hit
            implicitWidth: Math.max(row.hit, actionContent.implicitWidth)
            implicitHeight: row.hit

            Spinner {
                anchors.centerIn: parent
                visible: row.action === "Progress"
                width: 16
                height: 16
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: ["QueuedReadOnly", "Compacting", "Unsupported",
                          "NoUsage", "ReadOnly"].indexOf(row.action) >= 0
                text: row.actionText
                font.pixelSize: 11
                color: AppPalette.muted
            }
            QuietButton {
                id: actionContent
                anchors.centerIn: parent
                visible: ["RetryFailed", "CancelQueue", "RetryUnavailable"].indexOf(row.action) >= 0
                text: row.actionText
                onClicked: row.control.act(row.agent)
            }
            AbstractButton {
                anchors.centerIn: parent
                visible: row.action === "Wand"
                implicitWidth: Math.max(row.hit, wandLabel.implicitWidth)
                implicitHeight: row.hit
                hoverEnabled: true
                Accessible.name: row.accessibleName
                ToolTip.visible: hovered
                ToolTip.text: row.tooltip
                onClicked: row.control.act(row.agent)
                background: Item {}
                contentItem: Item {
                    RowLayout {
                        id: wandLabel
                        anchors.centerIn: parent
                        spacing: 3
                        ContextWand { color: AppPalette.ink }
                        Text { textFormat: Text.PlainText; text: row.actionText; font.pixelSize: 11; color: AppPalette.ink }
                    }
                }
            }
        }
    }
}
