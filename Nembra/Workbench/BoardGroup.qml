import QtQuick
import Nembra.App
import Nembra.Workbench

// A titled group of stage columns in a grid of `columns` equal columns.
Column {
    id: group
    required property BoardModel board
    property string title
    property int columns: 5
    property var stages: []
    width: parent ? parent.width : 0
    spacing: 8

    // The first column of this group that holds cards, or null.
    function firstFilled() {
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            if (cell && cell.column.count > 0)
                return cell
        }
        return null
    }

    // The column of that stage in this group, or null.
    function columnOf(stage) {
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            if (cell && cell.column.stage === stage)
                return cell
        }
        return null
    }

    Text {
        textFormat: Text.PlainText
        text: group.title
        font.pixelSize: 12
        color: AppPalette.muted
        Accessible.role: Accessible.Heading
        Accessible.name: group.title
    }
    Grid {
        id: grid
        width: group.width
        columns: group.columns
        columnSpacing: 10
        rowSpacing: 10
        Repeater {
            id: cells
            model: group.stages
            delegate: StageColumn {
                required property QtObject modelData
                column: modelData
                board: group.board
                width: Math.max(10, (grid.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns)
            }
        }
    }
}
