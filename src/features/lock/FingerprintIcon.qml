import QtQuick
import QtQuick.Shapes
import Halcyrene

// A fingerprint drawn as nested arcs.
Shape {
    id: icon

    property color color: HcTheme.accent

    implicitWidth: 22
    implicitHeight: 22
    antialiasing: true

    ShapePath {
        strokeColor: icon.color
        strokeWidth: 1.6
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: 4; startY: 9
        PathArc { x: 18; y: 9; radiusX: 7.5; radiusY: 7.5 }
        PathMove { x: 7; y: 16 }
        PathLine { x: 7; y: 11 }
        PathArc { x: 15; y: 11; radiusX: 4; radiusY: 4 }
        PathLine { x: 15; y: 14 }
        PathMove { x: 11; y: 11 }
        PathLine { x: 11; y: 19 }
        PathMove { x: 18; y: 13 }
        PathLine { x: 18; y: 16 }
    }
}
