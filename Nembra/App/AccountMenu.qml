import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The account row: avatar and name; its menu shows the account's addresses and the account actions.
AbstractButton {
    id: account
    objectName: "accountMenu"
    required property RootModel root
    implicitHeight: 34
    Accessible.name: root.accountName
    onClicked: menu.popup(account, 0, -menu.implicitHeight)

    contentItem: RowLayout {
        spacing: 6
        Avatar {
            workspace: account.root.workspace
            name: account.root.accountName
            pictures: account.root.accountPictures
            size: 26
            Layout.alignment: account.root.narrow ? Qt.AlignHCenter : Qt.AlignLeft
        }
        Text {
            visible: !account.root.narrow
            text: account.root.accountName
            textFormat: Text.PlainText
            color: AppPalette.primaryText
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
    background: null

    Menu {
        id: menu
        PopupName { popup: menu; name: account.Accessible.name }
        Instantiator {
            model: account.root.accountLines
            delegate: MenuItem { required property string modelData; text: modelData; enabled: false }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuItem { text: account.root.accountActions[0]; onTriggered: account.root.refreshAccount() }
        MenuItem { text: account.root.accountActions[1]; onTriggered: account.root.clearMessageCache() }
        MenuItem {
            text: account.root.accountActions[2]
            onTriggered: account.root.signOut()
            contentItem: Text { textFormat: Text.PlainText; text: parent.text; color: AppPalette.danger; font: parent.font; leftPadding: 8 }
        }
    }
}
