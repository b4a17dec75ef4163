import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The sidebar: brand, section tabs with the embedded assistant list, the banner and the account menu.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    required property RootModel root
    readonly property var tabs: root.tabs
    color: AppPalette.sidebar

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 9
        spacing: 4

        Brand {
            narrow: sidebar.root.narrow
            Layout.preferredHeight: 46
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.fillWidth: !sidebar.root.narrow
            Layout.alignment: sidebar.root.narrow ? Qt.AlignHCenter : Qt.AlignLeft
        }

        // Three fixed tabs bound to the model's values: a change of section changes properties and makes no
        // item afresh (a regenerated tab inside this layout left Qt's layout holding deleted items).
        SectionTab {
            tab: sidebar.tabs[0]
            narrow: sidebar.root.narrow
            Layout.fillWidth: true
            onClicked: sidebar.root.clickTab(0)
        }
        ColumnLayout {
            visible: sidebar.root.assistantListShown
            spacing: 0
            Layout.fillWidth: true
            // The assistant list grows up to its content, then scrolls.
            Layout.fillHeight: true
            Layout.maximumHeight: implicitHeight
            RoomListView {
                objectName: "assistantList"
                list: sidebar.root.sidebarList
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.maximumHeight: implicitHeight
                Layout.topMargin: 3
                Layout.bottomMargin: 3
            }
            Rectangle {
                color: AppPalette.divider
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                Layout.topMargin: 3
                Layout.bottomMargin: 3
            }
        }
        SectionTab {
            tab: sidebar.tabs[1]
            narrow: sidebar.root.narrow
            Layout.fillWidth: true
            onClicked: sidebar.root.clickTab(1)
        }
        SectionTab {
            tab: sidebar.tabs[2]
            narrow: sidebar.root.narrow
            Layout.fillWidth: true
            onClicked: sidebar.root.clickTab(2)
        }

        Item { Layout.fillHeight: true; Layout.fillWidth: true }

        ToolButton {
            id: banner
            objectName: "banner"
            visible: sidebar.root.banner.length > 0
            Layout.fillWidth: true
            Layout.alignment: sidebar.root.narrow ? Qt.AlignHCenter : Qt.AlignLeft
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: sidebar.root.bannerTooltip
            Accessible.name: sidebar.root.bannerAccessibleName
            background: null
            onClicked: sidebar.root.activateBanner()
            contentItem: RowLayout {
                spacing: 6
                Icon {
                    name: sidebar.root.bannerIcon
                    color: AppPalette[sidebar.root.bannerTone]
                    size: 14
                    Layout.alignment: sidebar.root.narrow ? Qt.AlignHCenter : Qt.AlignLeft
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    text: sidebar.root.bannerText
                    color: AppPalette[sidebar.root.bannerTone]
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }

        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }

        AccountMenu {
            root: sidebar.root
            Layout.fillWidth: true
            Layout.margins: sidebar.root.narrow ? 0 : 7
        }
    }
}
