import QtQuick
import Nembra.App

// A caption line of the details panel: secondary, small, plain text.
Text {
    textFormat: Text.PlainText
    maximumLineCount: 1
    color: AppPalette.muted
    font.pixelSize: 11
}
