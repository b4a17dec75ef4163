import QtQuick
import QtQuick.Controls
import Nembra.App
import Nembra.ToolStep

// The details of an open step: the summary when no field says it, the raw tool name, and each field's
// value in a block at most 190 points high, with "复制" for its whole text.
Column {
    id: details
    property RunProcess process
    property int stepRow
    property string summary
    property string rawName
    property var fields
    property int fontSize
    spacing: 5
    bottomPadding: 7

    TextEdit {
        visible: details.summary.length > 0
        width: details.width
        text: details.summary
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: AppPalette.primaryText
        font.pixelSize: details.fontSize
    }
    TextEdit {
        objectName: "rawName"
        visible: details.rawName.length > 0
        width: details.width
        text: details.rawName
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        color: AppPalette.primaryText
        font.family: "monospace"
        font.pixelSize: 11
    }
    Repeater {
        model: details.fields
        delegate: Column {
            id: field
            required property int index
            required property var modelData
            width: details.width
            spacing: 5
            Item {
                width: parent.width
                height: copy.implicitHeight
                Text {
                    objectName: "fieldTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: field.modelData.title
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 11
                }
                Text {
                    id: copy
                    objectName: "copyButton"
                    anchors.right: parent.right
                    text: "复制"
                    textFormat: Text.PlainText
                    color: AppPalette.actionPrimary
                    font.pixelSize: 11
                    Accessible.role: Accessible.Button
                    Accessible.name: "复制" + field.modelData.title
                    TapHandler { onTapped: StepClipboard.copy(details.process.copyText(details.stepRow, field.index)) }
                }
            }
            Flickable {
                objectName: "fieldValue"
                width: parent.width
                height: Math.min(190, value.implicitHeight)
                contentHeight: value.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                TextEdit {
                    id: value
                    width: parent.width
                    text: field.modelData.shown
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: AppPalette.primaryText
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                ScrollBar.vertical: ScrollBar {}
            }
        }
    }
}
