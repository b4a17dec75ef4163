import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App
import Nembra.Timeline
import Nembra.ContextMeter
import Nembra.VoiceControls

// The composer's row: the attachment and mention menus, the context gauge and the addressed member; the
// editor; the voice controls and the send button. While the row is expanded (the editor has the focus)
// the editor spans the row and the two groups sit under it.
Item {
    id: bar
    required property ComposerModel composer
    readonly property bool focused: editor.activeFocus
    readonly property alias editor: editor
    signal openPhotos()
    signal openFiles()
    signal openLibrary()

    objectName: "composerInputBar"
    // A new thread brings a new composer with its own draft; it takes over the editor with the focus the
    // editor has.
    onComposerChanged: {
        editor.text = composer.text
        composer.focusMoved(editor.activeFocus, editor.inputMethodComposing, editor.text)
    }
    readonly property var geometry: ComposerDesk.row(width, composer.expanded, left.implicitWidth, left.implicitHeight,
                                                     right.implicitWidth, right.implicitHeight, scroller.implicitHeight)
    implicitWidth: geometry.size.width
    implicitHeight: geometry.size.height

    RowLayout {
        id: left
        objectName: "composerLeft"
        spacing: 5
        x: bar.geometry.left.x
        y: bar.geometry.left.y
        width: bar.geometry.left.width

        ComposerMenuButton {
            id: attachMenu
            objectName: "attachMenu"
            iconName: "plus"
            label: "添加附件"
            tooltip: "附件与排队发送"
            enabled: bar.composer.menusEnabled
            ComposerMenuItem {
                objectName: "menuPhotos"
                text: "照片图库"
                enabled: bar.composer.sourcesEnabled
                onTriggered: bar.openPhotos()
            }
            ComposerMenuItem {
                objectName: "menuLocalFile"
                text: "本机文件或图片"
                enabled: bar.composer.sourcesEnabled
                onTriggered: bar.openFiles()
            }
            ComposerMenuItem {
                objectName: "menuLibrary"
                text: "我的文件"
                enabled: bar.composer.sourcesEnabled
                onTriggered: bar.openLibrary()
            }
            MenuSeparator { visible: bar.composer.queueOffered; height: visible ? implicitHeight : 0 }
            ComposerMenuItem {
                objectName: "menuQueue"
                text: "排队发送"
                visible: bar.composer.queueOffered
                onTriggered: bar.composer.queueDraft()
            }
        }
        ComposerMenuButton {
            id: mentionMenu
            objectName: "mentionMenu"
            visible: bar.composer.mentionMenu
            iconName: "at"
            label: "提及成员"
            tooltip: "提及成员"
            enabled: bar.composer.menusEnabled
            ComposerMenuItem { objectName: "mentionNobody"; text: "取消指定"; onTriggered: bar.composer.chooseMention("") }
            Instantiator {
                model: bar.composer.mentions
                delegate: ComposerMenuItem {
                    required property var modelData
                    objectName: "mention:" + modelData.id
                    text: modelData.name
                    onTriggered: bar.composer.chooseMention(modelData.id)
                }
                onObjectAdded: (index, object) => mentionMenu.menu.insertItem(index + 1, object)
                onObjectRemoved: (index, object) => mentionMenu.menu.removeItem(object)
            }
        }
        Loader {
            objectName: "contextGaugeSlot"
            active: bar.composer.contextControl !== null
            visible: active
            sourceComponent: ContextGauge { control: bar.composer.contextControl; workspace: bar.composer.workspace }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "mentionTarget"
            visible: text.length > 0
            text: bar.composer.targetName
            color: AppPalette.muted
            font.pixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.maximumWidth: 160
        }
    }

    ScrollView {
        id: scroller
        objectName: "editorScroll"
        x: bar.geometry.editor.x
        y: bar.geometry.editor.y
        width: bar.geometry.editor.width
        readonly property real lineHeight: editor.font.pixelSize * 1.45
        // One line collapsed; one to six lines expanded.
        implicitHeight: Math.min(editor.implicitHeight, editor.topPadding + editor.bottomPadding
                                 + lineHeight * (bar.composer.expanded ? 6 : 1))
        height: implicitHeight
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: editor
            objectName: "composerEditor"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            placeholderText: bar.composer.placeholder
            Accessible.name: placeholderText
            font.pixelSize: 14
            padding: 2
            background: null
            selectByMouse: true
            Component.onCompleted: text = bar.composer.text
            onTextChanged: if (text !== bar.composer.text) bar.composer.setText(text)
            // A focus the room view asked for, to append, puts the cursor after the text already there.
            onActiveFocusChanged: if (bar.composer.focusMoved(activeFocus, inputMethodComposing, text)) cursorPosition = length
            Keys.onTabPressed: (event) => FieldKeys.tab(editor, event)
            Keys.onBacktabPressed: (event) => FieldKeys.tab(editor, event)
            Keys.onReturnPressed: (event) => bar.handleReturn(event)
            Keys.onEnterPressed: (event) => bar.handleReturn(event)
            Keys.onPressed: (event) => {
                if (!event.matches(StandardKey.Paste))
                    return
                // An image on the clipboard becomes the attachment; anything else is pasted as text.
                event.accepted = ComposerDesk.pasteImage(bar.composer)
            }
            Connections {
                target: bar.composer
                function onTextReplaced() { editor.text = bar.composer.text }
                function onFocusRequested() { Qt.callLater(editor.forceActiveFocus) }
            }
        }
    }

    RowLayout {
        id: right
        objectName: "composerRight"
        spacing: 9
        x: bar.geometry.right.x
        y: bar.geometry.right.y

        VoiceControls {
            settings: bar.composer.voiceSettings
            visible: bar.composer.voiceOffered
            enabled: !bar.composer.busy && !bar.composer.voice.holdsSend
        }
        PrimaryButton {
            objectName: "sendButton"
            text: bar.composer.sendLabel
            enabled: bar.composer.canSend
            small: true
            // The button goes disabled with the draft sent: the editor takes the focus back.
            onClicked: { bar.composer.submit(); editor.forceActiveFocus() }
        }
    }

    function handleReturn(event) {
        const action = composer.handleReturn(event.modifiers, editor.inputMethodComposing)
        if (action === ComposerModel.Newline) {
            editor.remove(editor.selectionStart, editor.selectionEnd)
            editor.insert(editor.cursorPosition, "\n")
            event.accepted = true
        } else if (action === ComposerModel.Submit) {
            event.accepted = true
            composer.submit()
        } else {
            // Unaccepted, the editor applies its own Ctrl, Alt or Meta handling. While an input method
            // composes, the key is taken and nothing happens: the method has had its turn already.
            event.accepted = editor.inputMethodComposing
        }
    }
}
