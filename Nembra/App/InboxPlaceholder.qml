import QtQuick
import QtQuick.Controls
import Nembra.App

// Where the inbox button goes; its pending items come with the inbox.
ToolButton {
    implicitWidth: 26
    implicitHeight: 26
    enabled: false
    background: null
    contentItem: Icon { name: "inbox"; color: AppPalette.muted; size: 16 }
}
