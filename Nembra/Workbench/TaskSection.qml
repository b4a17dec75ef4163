import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// One section of a task's overview, laid out by its kind; the texts come from the panel.
ColumnLayout {
    id: part
    property var section
    property var panel
    // Whether the description is open: held by the panel's page, since a reload makes new sections.
    property bool expanded: false
    signal toggled()
    spacing: 6

    // Progress, lines and notices.
    PanelText {
        objectName: "taskSectionTitle-" + part.section.kind
        visible: part.section.kind !== "description" && part.section.kind !== "next" && part.section.kind !== "node"
        text: part.section.title
        wrapMode: TextEdit.Wrap
        font.pixelSize: part.section.kind === "notice" ? 11 : 13
        font.weight: part.section.kind === "result" || part.section.kind === "files" ? Font.Medium : Font.Normal
        color: part.section.kind === "notice" || part.section.kind === "line" ? AppPalette.muted : AppPalette.primaryText
        Layout.fillWidth: true
    }
    Rectangle {
        visible: part.section.kind === "progress"
        Layout.fillWidth: true
        implicitHeight: 4
        radius: 2
        color: AppPalette.chosen
        Rectangle { width: parent.width * (part.section.value || 0); height: parent.height; radius: 2; color: AppPalette.running }
    }
    PanelText {
        objectName: visible ? "taskResultBody" : ""
        visible: part.section.kind === "result" && part.section.rows === undefined
        text: visible ? part.section.body : ""
        wrapMode: TextEdit.Wrap
        font.pixelSize: 13
        Layout.fillWidth: true
    }
    // The result summary's Markdown, in the description's rows.
    Column {
        id: summary
        objectName: visible ? "taskResultMarkdown" : ""
        visible: part.section.kind === "result" && part.section.rows !== undefined
        spacing: 3
        Layout.fillWidth: true
        Repeater {
            model: summary.visible ? part.section.rows : []
            delegate: markdownLine
        }
    }

    // The description, folded at first.
    Disclosure {
        visible: part.section.kind === "description"
        objectName: part.section.kind === "description" ? "taskDescriptionToggle" : ""
        text: part.section.title
        expanded: part.expanded
        onClicked: part.toggled()
        Layout.fillWidth: true
    }
    ColumnLayout {
        visible: part.section.kind === "description" && part.expanded
        Layout.fillWidth: true
        spacing: 6
        PanelText { objectName: part.section.kind === "description" ? "taskKey" : ""; text: part.section.body; font.pixelSize: 11; font.family: "monospace"; color: AppPalette.muted }
        // The Markdown document's rows: every character escaped by our writer, links only through the panel.
        Column {
            id: description
            objectName: part.section.kind === "description" ? "taskDescription" : ""
            visible: part.section.shown === true
            spacing: 3
            Layout.fillWidth: true
            Repeater {
                model: part.section.kind === "description" ? part.section.rows : []
                delegate: markdownLine
            }
        }
        QuietButton { text: "刷新详情"; implicitHeight: 24; font.pixelSize: 12; onClicked: part.panel.retry() }
    }

    // The next step and the sub-task rows open their task.
    Rectangle {
        visible: part.section.kind === "next" || part.section.kind === "node"
        objectName: part.section.kind === "node" ? "taskNode-" + part.section.id : (part.section.kind === "next" ? "taskNext" : "")
        Layout.fillWidth: true
        implicitHeight: nodeRow.implicitHeight + 20
        radius: 9
        color: part.section.kind === "node" ? AppPalette.canvas : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: part.section.title
        RowLayout {
            id: nodeRow
            anchors.fill: parent
            anchors.margins: 10
            Text { text: part.section.title; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 13; color: part.section.kind === "next" ? AppPalette.actionPrimary : AppPalette.primaryText; Layout.fillWidth: true }
            Text { text: part.section.body; textFormat: Text.PlainText; font.pixelSize: 12; color: AppPalette.muted }
            Icon { visible: part.section.kind === "node"; name: Symbols.icon("chevron.right"); color: AppPalette.muted; size: 11 }
        }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: part.panel.openNode(part.section.id) }
    }

    // The task's output files, in a positioner: the list is made afresh on every reload.
    Column {
        id: fileRows
        visible: part.section.kind === "files"
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: part.section.kind === "files" ? part.section.files : []
            delegate: FileRow {
                required property var modelData
                required property int index
                width: fileRows.width
                name: modelData.name
                detail: modelData.detail
                symbol: modelData.icon
                path: modelData.path
                label: modelData.label
                onActivated: part.panel.openFile(index)
            }
        }
    }

    Component {
        id: markdownLine
        MarkdownLine {
            required property var modelData
            width: parent ? parent.width : 0
            rich: modelData.rich
            spacer: modelData.spacer
            pointSize: modelData.pointSize
            level: modelData.level
            onLinkActivated: (link) => part.panel.openLink(link)
        }
    }
}
