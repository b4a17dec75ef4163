import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The sidebar: brand, section tabs with the embedded assistant list, the banner and the account menu.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    required property RootModel root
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

        Repeater {
            model: sidebar.root.tabs
            delegate: ColumnLayout {
                required property var modelData
                required property int index
                spacing: 0
                Layout.fillWidth: true
                // The assistant list grows up to its content, then scrolls.
                Layout.fillHeight: index === 0 && sidebar.root.assistantListShown
                Layout.maximumHeight: implicitHeight

                SectionTab {
                    tab: modelData
                    narrow: sidebar.root.narrow
                    Layout.fillWidth: true
                    onClicked: sidebar.root.clickTab(index)
                }
                ColumnLayout {
                    visible: index === 0 && sidebar.root.assistantListShown
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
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
            }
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
