import QtQuick
import QtQuick.Controls
import Nembra.App

// The busy indicator every view shows: it turns only while someone can see it, so one scrolled out
// of its list, behind a hidden section or in a window that is covered or minimised costs no frames.
// Drawn as a wheel of twelve spokes fading behind the brightest that advances a spoke at a time, twelve
// steps a second as the system's activity indicator does: a frame per step rather than a smooth turn's
// frame per refresh.
BusyIndicator {
    id: spinner
    running: visible && OnScreen.shown
    // The wheel fills the size a view gives it: the style's padding is meant for a far larger indicator.
    padding: 1

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        visible: spinner.running

        Item {
            id: wheel
            readonly property int spokes: 12
            property int step: 0
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height)
            height: width
            rotation: step * 360 / spokes

            Repeater {
                model: wheel.spokes
                Rectangle {
                    required property int index
                    x: (wheel.width - width) / 2
                    width: Math.max(1.5, wheel.width * 0.1)
                    height: wheel.height * 0.28
                    radius: width / 2
                    color: AppPalette.muted
                    // The spokes behind the leading one, counter-clockwise, fade out.
                    opacity: 1 - 0.8 * index / wheel.spokes
                    transform: Rotation {
                        origin.x: width / 2
                        origin.y: wheel.height / 2
                        angle: -index * 360 / wheel.spokes
                    }
                }
            }
        }

        Timer {
            interval: 1000 / wheel.spokes
            repeat: true
            running: spinner.running
            onTriggered: wheel.step = (wheel.step + 1) % wheel.spokes
        }
    }
}
