import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ContextMeter
import Nembra.ToolStep

// One step of a run: state, elapsed time, kind, title and target on a 26-point line; opened, its
// details with a copy button per field. Recycled, so everything comes from the roles.
Item {
    id: row
    required property int index
    required property string stateSymbol
    required property int stateTone
    required property bool thinking
    required property bool expandable
    required property string kindSymbol
    required property string kindName
    required property string stateName
    required property bool wand
    required property string label
    required property string target
    required property string tooltip
    required property string status
    required property string elapsed
    required property string elapsedHelp
    required property string failure
    required property bool nested
    required property bool first
    required property bool last
    required property bool tinted
    required property bool expanded
    required property string detailSummary
    required property string rawName
    required property var fields
    property RunProcess process
    readonly property color stateColour: tones.of(stateTone)
    readonly property int fontSize: nested ? 10 : 13

    objectName: "step:" + index
    implicitHeight: body.implicitHeight
    Tones { id: tones }

    Rectangle {
        anchors.fill: parent
        visible: row.tinted
        objectName: "searchTint"
        radius: 5
        color: Qt.rgba(AppPalette.actionPrimary.r, AppPalette.actionPrimary.g, AppPalette.actionPrimary.b, 0.22)
    }
    Rectangle {
        objectName: "connectorAbove"
        visible: !row.first
        x: 12; y: 0; width: 1; height: 5
        color: AppPalette.muted
        opacity: 0.25
    }
    Rectangle {
        objectName: "connectorBelow"
        visible: !row.last
        x: 12; y: 21; width: 1; height: Math.max(0, row.height - 21)
        color: AppPalette.muted
        opacity: 0.25
    }

    Column {
        id: body
        width: parent.width
        // The line and, under an open failed step, its failure message: one button.
        Item {
            id: lineBox
            width: parent.width
            height: 26 + (failureText.visible ? failureText.height : 0)
            activeFocusOnTab: row.expandable
            Accessible.role: row.expandable ? Accessible.Button : Accessible.StaticText
            Accessible.name: row.label
            Accessible.description: row.expandable ? (row.expanded ? "已展开" : "已收起") : ""
            Keys.onReturnPressed: if (row.expandable) row.process.toggleRow(row.index)
            DisclosureHighlight {
                anchors.fill: parent
                visible: row.expandable
                hovered: hover.hovered
                pressed: press.pressed
            }
            HoverHandler { id: hover; enabled: row.expandable }
            TapHandler {
                id: press
                enabled: row.expandable
                onTapped: row.process.toggleRow(row.index)
            }
            RowLayout {
                width: parent.width - 6
                height: 26
                spacing: 5
                Item {
                    Layout.preferredWidth: 25
                    Layout.fillHeight: true
                    Icon {
                        objectName: "stateIcon"
                        anchors.centerIn: parent
                        name: Symbols.icon(row.stateSymbol)
                        color: row.stateColour
                        size: row.nested ? 11 : 14
                        Accessible.ignored: false
                        Accessible.role: Accessible.Graphic
                        Accessible.name: row.stateName
                    }
                }
                Item { Layout.preferredWidth: 32; Layout.preferredHeight: 26 }
                ContextWand {
                    visible: !row.thinking && row.wand
                    color: row.stateColour
                    implicitWidth: row.fontSize
                    implicitHeight: row.fontSize
                }
                Icon {
                    objectName: "kindIcon"
                    visible: !row.thinking && !row.wand
                    name: Symbols.icon(row.kindSymbol)
                    color: row.stateColour
                    size: row.fontSize
                    Accessible.ignored: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: row.kindName
                }
                // The title and the target share what the line leaves them: the target shortens first (in
                // its middle), the title only once the target is gone (at its end).
                Item {
                    id: labels
                    readonly property real targetRoom: Math.max(0, width - stepLabel.width - (stepTarget.visible ? 5 : 0))
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: stepLabel.implicitWidth + (stepTarget.visible ? 5 + stepTarget.implicitWidth : 0)
                    Layout.maximumWidth: Layout.preferredWidth
                    Text {
                        id: stepLabel
                        objectName: "stepLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, labels.width)
                        text: row.label
                        textFormat: Text.PlainText
                        color: row.thinking ? AppPalette.muted : AppPalette.primaryText
                        font.pixelSize: row.fontSize
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        // A shell command is its own label, with the whole command as the tooltip.
                        HoverHandler { id: labelHover; enabled: !stepTarget.visible }
                        PlainToolTip { text: row.tooltip; shown: labelHover.hovered && row.tooltip.length > 0 }
                    }
                    Text {
                        id: stepTarget
                        objectName: "stepTarget"
                        visible: !row.thinking && row.target.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        x: stepLabel.width + 5
                        width: Math.min(implicitWidth, labels.targetRoom)
                        text: row.target
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: row.fontSize
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        HoverHandler { id: targetHover }
                        PlainToolTip { text: row.tooltip; shown: targetHover.hovered && row.tooltip.length > 0 }
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "stepStatus"
                    visible: row.status.length > 0
                    text: row.status
                    textFormat: Text.PlainText
                    color: row.stateColour
                    font.pixelSize: 12
                }
                Icon {
                    visible: row.expandable
                    name: "chevron-right"
                    color: AppPalette.muted
                    size: 10
                    rotation: row.expanded ? 90 : 0
                }
            }
            TextEdit {
                id: failureText
                objectName: "stepFailure"
                visible: row.failure.length > 0
                width: parent.width - 67
                x: 67
                y: 26
                bottomPadding: 4
                text: row.failure
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: AppPalette.danger
                font.pixelSize: 12
            }
        }
        Loader {
            active: row.expanded
            visible: active
            x: 30
            width: parent.width - 30
            sourceComponent: StepDetails {
                process: row.process
                stepRow: row.index
                summary: row.detailSummary
                rawName: row.rawName
                fields: row.fields
                fontSize: row.fontSize
            }
        }
    }

    Text {
        objectName: "stepElapsed"
        visible: row.elapsed.length > 0 && row.elapsedHelp.length > 0
        x: 30
        width: 32
        height: 26
        verticalAlignment: Text.AlignVCenter
        text: row.elapsed
        textFormat: Text.PlainText
        color: AppPalette.muted
        font.pixelSize: 11
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
        maximumLineCount: 1
        HoverHandler { id: elapsedHover }
        PlainToolTip { text: row.elapsedHelp; shown: elapsedHover.hovered }
        Accessible.name: row.elapsedHelp
    }
}
