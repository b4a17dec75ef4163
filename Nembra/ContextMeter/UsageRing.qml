import QtQuick
import QtQuick.Shapes
import Nembra.App

// One usage: a faint full circle, the filled share from the top clockwise, and the group badge.
Item {
    id: ring
    // -1 when nothing is known; not capped at 1.
    property real fraction: -1
    // -1 for no band.
    property int band: -1
    property bool group: false
    readonly property color tint: AppPalette.contextBand(band, AppPalette.muted)
    implicitWidth: 19
    implicitHeight: 19
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 0.22)
            strokeWidth: 2
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - 1
                radiusY: ring.height / 2 - 1
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        anchors.fill: parent
        visible: ring.fraction > 0
        ShapePath {
            strokeColor: ring.tint
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - 1
                radiusY: ring.height / 2 - 1
                startAngle: -90
                sweepAngle: 360 * Math.min(1, ring.fraction)
            }
        }
    }
    Icon {
        anchors.centerIn: parent
        visible: ring.group
        name: Symbols.icon("person.2.fill")
        color: AppPalette.ink
        size: 10
    }
}
