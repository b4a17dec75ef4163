import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The signed-in columns: sidebar, the room list column in the teams section, and the content.
Item {
    id: layout
    required property RootModel root

    Binding { target: layout.root; property: "width"; value: layout.width }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            root: layout.root
            Layout.preferredWidth: layout.root.sidebarWidth
            Layout.minimumWidth: layout.root.sidebarWidth
            Layout.maximumWidth: layout.root.sidebarWidth
            Layout.fillWidth: false
            Layout.fillHeight: true
        }
        Rectangle { color: AppPalette.divider; Layout.preferredWidth: 1; Layout.fillHeight: true }

        RoomListView {
            objectName: "roomListColumn"
            visible: layout.root.roomListShown
            list: layout.root.columnList
            Layout.preferredWidth: layout.root.roomListWidth
            Layout.minimumWidth: layout.root.roomListWidth
            Layout.maximumWidth: layout.root.roomListWidth
            Layout.fillWidth: false
            Layout.fillHeight: true
        }
        Rectangle {
            visible: layout.root.roomListShown
            color: AppPalette.divider
            Layout.preferredWidth: 1
            Layout.fillHeight: true
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: layout.root.workSection ? work : (layout.root.timelineShown ? timeline : placeholder)
        }
    }

    Component {
        id: placeholder
        ContentPlaceholder {
            objectName: "emptySelection"
            icon: "conversations"
            title: layout.root.placeholderTitle
            description: layout.root.placeholderDescription
        }
    }
    // The room's view, loaded by its URL and made afresh for every room the shell opens.
    Component {
        id: timeline
        Loader {
            objectName: "timelineLoader"
            readonly property QtObject model: layout.root.timeline
            function place() {
                if (model)
                    setSource("qrc:/qt/qml/Nembra/Timeline/TimelineView.qml",
                              {timeline: model, rooms: layout.root.timelineRooms})
                else
                    source = ""
            }
            onModelChanged: place()
            Component.onCompleted: place()
        }
    }
    Component {
        id: work
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Nembra/Workbench/WorkArea.qml", { workspace: layout.root.workspace })
        }
    }
}
