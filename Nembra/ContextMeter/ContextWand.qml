import QtQuick
import QtQuick.Shapes

// The compaction wand, drawn in `color` on a 16-point canvas from a 24-unit square.
Item {
    id: wand
    property color color
    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Item {
        width: 24
        height: 24
        scale: wand.width / 24
        transformOrigin: Item.TopLeft

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: wand.color
                strokeWidth: 1.85
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathMove { x: 14.4; y: 2 }
                PathLine { x: 14.4; y: 4 }
                PathMove { x: 19.1; y: 4.9 }
                PathLine { x: 20.8; y: 3.2 }
                PathMove { x: 20; y: 9.6 }
                PathLine { x: 22; y: 9.6 }
            }
        }
        // The stick: a rounded rectangle with a band across it, turned by 45 degrees about (15.8, 8.2).
        Shape {
            x: 15.8
            y: 8.2
            rotation: 45
            transformOrigin: Item.TopLeft
            ShapePath {
                strokeColor: wand.color
                strokeWidth: 1.7
                fillColor: "transparent"
                PathMove { x: -1.0; y: 0 }
                PathLine { x: 1.0; y: 0 }
                PathArc { x: 2.05; y: 1.05; radiusX: 1.05; radiusY: 1.05 }
                PathLine { x: 2.05; y: 15.05 }
                PathArc { x: 1.0; y: 16.1; radiusX: 1.05; radiusY: 1.05 }
                PathLine { x: -1.0; y: 16.1 }
                PathArc { x: -2.05; y: 15.05; radiusX: 1.05; radiusY: 1.05 }
                PathLine { x: -2.05; y: 1.05 }
                PathArc { x: -1.0; y: 0; radiusX: 1.05; radiusY: 1.05 }
                PathMove { x: -2; y: 4.65 }
                PathLine { x: 2; y: 4.65 }
            }
        }
    }
}
