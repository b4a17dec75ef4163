import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.ManagerInputs

// The sheet in which one squad template is filled in and the Manager is asked to deploy it. While the
// request runs the sheet cannot be closed.
AppDialog {
    id: form
    required property var squads
    objectName: "squadForm"
    width: 600
    height: 450
    padding: 0
    topPadding: 0
    closePolicy: form.squads && form.squads.submitting ? Popup.NoAutoClose : Popup.CloseOnEscape
    // Escape closes the sheet as "关闭" does; the draft stays.
    onClosed: if (form.squads && form.squads.formOpen) form.squads.close()

    Connections {
        target: form.squads
        function onFormChanged() {
            if (form.squads.formOpen)
                form.open();
            else
                form.close();
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            // The column starts 22 below the top: the scroll height counts that, so its last lines can be
            // scrolled clear of the footer.
            contentHeight: fields.implicitHeight + 22

            ColumnLayout {
                id: fields
                width: Math.min(scroller.availableWidth - 44, 590)
                x: 22
                y: 22
                spacing: 18

                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Text {
                        objectName: "squadTitle"
                        text: form.squads ? form.squads.title : ""
                        textFormat: Text.PlainText
                        color: AppPalette.primaryText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        text: form.squads ? form.squads.description : ""
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        text: form.squads ? form.squads.version : ""
                        textFormat: Text.PlainText
                        color: AppPalette.muted
                        font.pixelSize: 11
                    }
                }

                RowLayout {
                    spacing: 20
                    Layout.fillWidth: true

                    // The field and role lists sit in positioners: the role lines are made afresh as the
                    // name is typed, and Qt 6.4's layouts keep pointers to items a Repeater deletes.
                    Column {
                        id: fieldList
                        spacing: 12
                        Layout.preferredWidth: 210
                        Layout.maximumWidth: 210
                        Layout.alignment: Qt.AlignTop
                        enabled: form.squads && !form.squads.submitting

                        Repeater {
                            model: form.squads ? form.squads.fields : []
                            ColumnLayout {
                                id: fieldColumn
                                required property var modelData
                                readonly property string fieldID: modelData.id
                                readonly property bool choices: fieldID === "model" && modelData.options.length > 0
                                spacing: 5
                                width: fieldList.width
                                Text {
                                    text: fieldColumn.modelData.label
                                    textFormat: Text.PlainText
                                    color: AppPalette.primaryText
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                }
                                ComboBox {
                                    objectName: "squadChoice:" + fieldColumn.fieldID
                                    visible: fieldColumn.choices
                                    Layout.fillWidth: true
                                    Accessible.name: fieldColumn.modelData.label
                                    model: ["当前集群默认模型"].concat(fieldColumn.modelData.options)
                                    currentIndex: {
                                        const chosen = form.squads ? form.squads.model : "";
                                        return chosen.length === 0 ? 0 : Math.max(0, fieldColumn.modelData.options.indexOf(chosen) + 1);
                                    }
                                    onActivated: (index) => form.squads.setField("model", index === 0 ? "" : fieldColumn.modelData.options[index - 1])
                                }
                                ManagerField {
                                    objectName: "squadField:" + fieldColumn.fieldID
                                    visible: !fieldColumn.choices
                                    Layout.fillWidth: true
                                    Accessible.name: fieldColumn.modelData.label
                                    placeholderText: fieldColumn.modelData.placeholder
                                    text: !form.squads ? "" : fieldColumn.fieldID === "name" ? form.squads.name
                                        : fieldColumn.fieldID === "repository" ? form.squads.repository : form.squads.model
                                    onTextEdited: form.squads.setField(fieldColumn.fieldID, text)
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Text {
                            text: "将部署的角色 · Codex"
                            textFormat: Text.PlainText
                            color: AppPalette.primaryText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        ManagerPanel {
                            Layout.fillWidth: true
                            implicitHeight: roleList.implicitHeight
                            Column {
                                id: roleList
                                width: parent.width
                                spacing: 0
                                Repeater {
                                    model: form.squads ? form.squads.roles : []
                                    ColumnLayout {
                                        id: roleRow
                                        required property var modelData
                                        required property int index
                                        spacing: 0
                                        width: roleList.width
                                        Rectangle {
                                            visible: roleRow.index > 0
                                            Layout.fillWidth: true
                                            Layout.leftMargin: 12
                                            implicitHeight: 1
                                            color: AppPalette.divider
                                        }
                                        ColumnLayout {
                                            spacing: 3
                                            Layout.fillWidth: true
                                            Layout.leftMargin: 12
                                            Layout.rightMargin: 12
                                            Layout.topMargin: 8
                                            Layout.bottomMargin: 8
                                            Text {
                                                text: roleRow.modelData.title
                                                textFormat: Text.PlainText
                                                color: AppPalette.primaryText
                                                font.pixelSize: 13
                                                font.weight: Font.Medium
                                                Layout.fillWidth: true
                                                elide: Text.ElideRight
                                            }
                                            Text {
                                                objectName: "squadRole:" + roleRow.modelData.id
                                                text: roleRow.modelData.line
                                                textFormat: Text.PlainText
                                                color: AppPalette.muted
                                                font.pixelSize: 12
                                                Layout.fillWidth: true
                                                wrapMode: Text.WrapAnywhere
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: note.implicitHeight + 24
                    radius: 10
                    color: Qt.rgba(AppPalette.primaryText.r, AppPalette.primaryText.g, AppPalette.primaryText.b, 0.045)
                    RowLayout {
                        id: note
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Icon { name: Symbols.icon("lock.shield"); color: AppPalette.muted; size: 14; Layout.alignment: Qt.AlignTop }
                        Text {
                            objectName: "squadApproval"
                            text: form.squads ? form.squads.approvalNote : ""
                            textFormat: Text.PlainText
                            color: AppPalette.muted
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                Text {
                    objectName: "squadError"
                    visible: text.length > 0
                    text: form.squads ? form.squads.error : ""
                    textFormat: Text.PlainText
                    color: AppPalette.danger
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Item { implicitHeight: 22 }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppPalette.divider }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 16
            color: AppPalette.surface
            radius: 12
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 22
                anchors.rightMargin: 22
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 12
                Item { Layout.fillWidth: true }
                Spinner {
                    objectName: "squadProgress"
                    visible: form.squads && form.squads.submitting
                    implicitWidth: 18
                    implicitHeight: 18
                }
                QuietButton {
                    objectName: "squadClose"
                    text: "关闭"
                    enabled: form.squads && !form.squads.submitting
                    onClicked: form.squads.close()
                }
                ManagerAction {
                    objectName: "squadSubmit"
                    text: form.squads ? form.squads.submitLabel : ""
                    enabled: form.squads && !form.squads.submitting
                    onClicked: form.squads.submit()
                }
            }
        }
    }
}
