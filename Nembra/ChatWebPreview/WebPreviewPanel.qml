import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ChatWebPreview

// A web link from a message beside the conversation: its page, or a DOI link's paper card, with reload,
// "打开原文" for the system browser, and close.
Rectangle {
    id: panel
    // The link as its message wrote it.
    property alias link: previewModel.address
    property alias workspace: previewModel.workspace
    readonly property alias preview: previewModel
    signal closeRequested()
    signal openOutsideRequested()
    objectName: "webLinkPanel"
    color: AppPalette.surface
    border.color: AppPalette.divider

    ChatWebPreview { id: previewModel }

    component PanelButton: ToolButton {
        id: button
        property string iconName
        property string tooltip
        implicitWidth: 28
        implicitHeight: 28
        Accessible.name: tooltip
        background: Rectangle { radius: 6; color: button.hovered ? AppPalette.chosen : "transparent" }
        contentItem: Item { Icon { anchors.centerIn: parent; name: button.iconName; color: AppPalette.muted; size: 18 } }
        PlainToolTip { text: button.tooltip; shown: button.hovered }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 14
            Icon { name: Symbols.icon("globe"); color: AppPalette.muted; size: 16 }
            Text {
                objectName: "webHost"
                text: previewModel.host
                textFormat: Text.PlainText
                color: AppPalette.primaryText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            PanelButton {
                objectName: "webReload"
                iconName: Symbols.icon("arrow.clockwise")
                tooltip: "重新加载"
                onClicked: previewModel.reload()
            }
            Text {
                objectName: "webOpenOutside"
                text: "打开原文"
                textFormat: Text.PlainText
                color: AppPalette.actionPrimary
                font.pixelSize: 14
                TapHandler { onTapped: panel.openOutsideRequested() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            PanelButton {
                objectName: "webClose"
                iconName: Symbols.icon("xmark")
                tooltip: "关闭网页"
                onClicked: panel.closeRequested()
            }
        }
        Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "webFailure"
                visible: previewModel.failed
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 8
                Icon { name: Symbols.icon("globe"); color: AppPalette.muted; size: 32; Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: "暂时无法预览"
                    textFormat: Text.PlainText
                    color: AppPalette.primaryText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "请重试或打开原文。"
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 13
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            ColumnLayout {
                objectName: "paperLoading"
                visible: !previewModel.failed && previewModel.doi.length > 0 && !previewModel.hasPaper
                anchors.centerIn: parent
                spacing: 8
                Spinner { Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: "正在加载论文信息…"
                    textFormat: Text.PlainText
                    color: AppPalette.muted
                    font.pixelSize: 13
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            // A work's title, authors, journal, year and abstract, as Crossref describes it.
            Flickable {
                id: paper
                visible: !previewModel.failed && previewModel.hasPaper
                anchors.fill: parent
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
                    PaperText { objectName: "paperPublication"; caption: true; text: "论文 · " + previewModel.publication }
                    PaperText {
                        objectName: "paperTitle"
                        text: previewModel.title
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                    PaperText { objectName: "paperAuthors"; text: previewModel.authors }
                    PaperText { objectName: "paperDOI"; caption: true; text: "DOI " + previewModel.doi }
                    Rectangle { color: AppPalette.divider; Layout.fillWidth: true; Layout.preferredHeight: 1 }
                    PaperText {
                        visible: previewModel.summary.length > 0
                        text: "摘要"
                        font.weight: Font.Bold
                    }
                    PaperText {
                        objectName: "paperSummary"
                        text: previewModel.summary.length > 0 ? previewModel.summary : "未提供公开摘要，可打开原文查看。"
                    }
                    PaperText { objectName: "paperSource"; caption: true; text: "来源 · Crossref" }
                }
            }
            // A new page, with a new profile, for every link and every reload; made only when shown.
            Loader {
                id: page
                anchors.fill: parent
                active: panel.visible && !previewModel.failed && previewModel.doi.length === 0 && previewModel.link.toString().length > 0
                sourceComponent: pageComponent
                function renew() {
                    sourceComponent = null
                    sourceComponent = pageComponent
                }
            }
            Connections {
                target: previewModel
                function onReloadsChanged() { page.renew() }
                function onLinkChanged() { page.renew() }
            }
            Component {
                id: pageComponent
                WebPreviewPage { preview: previewModel }
            }
        }
    }
}
