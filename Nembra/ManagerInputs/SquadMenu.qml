import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ManagerInputs

// "部署模版" in the header of the Manager chat: the squad templates of the catalogue, each opening its
// deployment form. Shown only once the catalogue has loaded something.
PopupButton {
    id: entry
    required property var squads
    objectName: "squadMenu"
    visible: entry.squads !== null && entry.squads.templateTitles.length > 0
    implicitHeight: 28
    Accessible.name: "部署模版"
    background: Rectangle { radius: 6; color: entry.hovered || menu.visible ? AppPalette.chosen : "transparent" }
    contentItem: RowLayout {
        spacing: 5
        Icon { name: Symbols.icon("person.3"); color: AppPalette.muted; size: 18 }
        Text {
            text: "部署模版"
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 13
        }
    }
    PlainToolTip { text: "部署模版"; shown: entry.hovered && !menu.visible }
    popup: menu

    PopoverMenu {
        id: menu
        objectName: "squadMenuItems"
        y: entry.height + 4
        Repeater {
            model: entry.squads ? entry.squads.templateTitles : []
            MenuItem {
                required property int index
                required property string modelData
                objectName: "squadTemplate:" + index
                text: modelData
                contentItem: Text {
                    text: modelData
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                onTriggered: entry.squads.open(index)
            }
        }
    }

    SquadDeploymentForm {
        squads: entry.squads
    }
}
