import QtQuick
import QtQuick.Shapes
import Halcyrene

// The brand mark: a deep tile holding an H whose crossbar is a wave. With `glow`, a cyan
// light spreads around it as a blurred circle would cast it (28 %, blur 24 px).
Item {
    id: mark

    property real size: 96
    property bool glow: false

    implicitWidth: size
    implicitHeight: size

    // The blurred circle's shadow, drawn as a radial fall-off: full strength well inside
    // the circle, half at its edge, gone two and a half blur radii out.
    Shape {
        id: halo

        readonly property real sigma: 12
        readonly property real reach: mark.size / 2 + 2.5 * sigma

        visible: mark.glow
        x: mark.size / 2 - reach
        y: mark.size / 2 - reach
        width: 2 * reach
        height: 2 * reach

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: halo.reach
                centerY: halo.reach
                centerRadius: halo.reach
                focalX: halo.reach
                focalY: halo.reach
                GradientStop { position: 0; color: Qt.rgba(0, 0.839, 1, 0.28) }
                GradientStop { position: (mark.size / 2 - 2 * halo.sigma) / halo.reach; color: Qt.rgba(0, 0.839, 1, 0.28) }
                GradientStop { position: (mark.size / 2 - halo.sigma) / halo.reach; color: Qt.rgba(0, 0.839, 1, 0.235) }
                GradientStop { position: (mark.size / 2) / halo.reach; color: Qt.rgba(0, 0.839, 1, 0.14) }
                GradientStop { position: (mark.size / 2 + halo.sigma) / halo.reach; color: Qt.rgba(0, 0.839, 1, 0.045) }
                GradientStop { position: 1; color: Qt.rgba(0, 0.839, 1, 0) }
            }
            startX: 0; startY: halo.reach
            PathArc { x: 2 * halo.reach; y: halo.reach; radiusX: halo.reach; radiusY: halo.reach }
            PathArc { x: 0; y: halo.reach; radiusX: halo.reach; radiusY: halo.reach }
        }
    }

    // Drawn on a 96-unit grid and scaled to the size.
    Shape {
        width: 96
        height: 96
        scale: mark.size / 96
        transformOrigin: Item.TopLeft
        antialiasing: true

        // The tile.
        ShapePath {
            strokeColor: Qt.rgba(0, 0.839, 1, 0.35)
            strokeWidth: 1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: 96; y2: 96
                GradientStop { position: 0; color: "#17395C" }
                GradientStop { position: 1; color: "#0A1424" }
            }
            startX: 22; startY: 0.5
            PathLine { x: 74; y: 0.5 }
            PathArc { x: 95.5; y: 22; radiusX: 21.5; radiusY: 21.5 }
            PathLine { x: 95.5; y: 74 }
            PathArc { x: 74; y: 95.5; radiusX: 21.5; radiusY: 21.5 }
            PathLine { x: 22; y: 95.5 }
            PathArc { x: 0.5; y: 74; radiusX: 21.5; radiusY: 21.5 }
            PathLine { x: 0.5; y: 22 }
            PathArc { x: 22; y: 0.5; radiusX: 21.5; radiusY: 21.5 }
        }
        // The two stems.
        ShapePath {
            strokeColor: HcTheme.text
            strokeWidth: 8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 30; startY: 26
            PathLine { x: 30; y: 70 }
            PathMove { x: 66; y: 26 }
            PathLine { x: 66; y: 70 }
        }
        // The wave between them.
        ShapePath {
            strokeColor: HcTheme.accent
            strokeWidth: 7
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 30; startY: 50
            PathCubic { x: 66; y: 46; control1X: 42; control1Y: 34; control2X: 54; control2Y: 62 }
        }
    }
}
