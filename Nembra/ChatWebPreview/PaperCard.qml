import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ChatWebPreview

// A work's title, authors, journal, year and abstract, as Crossref describes it.
Flickable {
    id: paper
    required property ChatWebPreview preview
    objectName: "paperCard"
    clip: true
    contentWidth: width
    contentHeight: rows.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: rows
        x: 16
        y: 16
        width: paper.width - 32
        spacing: 12
        PaperText { objectName: "paperPublication"; caption: true; text: "论文 · " + paper.preview.publication }
        PaperText {
            objectName: "paperTitle"
            text: paper.preview.title
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        PaperText { objectName: "paperAuthors"; text: paper.preview.authors }
        PaperText { objectName: "paperDOI"; caption: true; text: "DOI " + paper.preview.doi }
        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        PaperText {
            visible: paper.preview.summary.length > 0
            text: "摘要"
            font.weight: Font.Bold
        }
        PaperText {
            objectName: "paperSummary"
            text: paper.preview.summary.length > 0 ? paper.preview.summary : "未提供公开摘要，可打开原文查看。"
        }
        PaperText { objectName: "paperSource"; caption: true; text: "来源 · Crossref" }
    }
}
