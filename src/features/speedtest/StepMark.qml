import QtQuick
import QtQuick.Shapes
import Halcyrene

// A small drawn mark: "check", "cross" or "exclamation".
Shape {
    id: mark

    property real size: 12
    property color color: HcTheme.text
    property string kind: "check"

    implicitWidth: size
    implicitHeight: size
    antialiasing: true

    ShapePath {
        strokeColor: mark.color
        strokeWidth: Math.max(1.6, mark.size / 7)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: mark.kind === "check" ? mark.size * 0.15 : mark.kind === "cross" ? mark.size * 0.2 : mark.size * 0.5
        startY: mark.kind === "check" ? mark.size * 0.55 : mark.kind === "cross" ? mark.size * 0.2 : mark.size * 0.12

        PathLine {
            x: mark.kind === "check" ? mark.size * 0.42 : mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.5
            y: mark.kind === "check" ? mark.size * 0.8 : mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.62
        }
        PathLine {
            x: mark.kind === "check" ? mark.size * 0.88 : mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.5
            y: mark.kind === "check" ? mark.size * 0.25 : mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.62
        }
    }
    // The second stroke of the cross, the dot of the exclamation mark.
    ShapePath {
        strokeColor: mark.kind === "check" ? "transparent" : mark.color
        strokeWidth: Math.max(1.6, mark.size / 7)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.5
        startY: mark.kind === "cross" ? mark.size * 0.2 : mark.size * 0.86

        PathLine {
            x: mark.kind === "cross" ? mark.size * 0.2 : mark.size * 0.5
            y: mark.kind === "cross" ? mark.size * 0.8 : mark.size * 0.87
        }
    }
}
