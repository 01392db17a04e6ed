import QtQuick
import QtQuick.Shapes
import Halcyrene

// The backdrop of every screen: the base colour under a wide radial glow of the accent,
// centred slightly above the middle.
Rectangle {
    id: background

    property color accent: HcTheme.accent

    color: HcTheme.background

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: background.width / 2
                centerY: background.height / 2 * 0.95
                centerRadius: Math.max(1, 1.8 * Math.min(background.width, background.height))
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: Qt.rgba(background.accent.r, background.accent.g, background.accent.b, 0.13) }
                GradientStop { position: 0.55; color: Qt.rgba(background.accent.r, background.accent.g, background.accent.b, 0.04) }
                GradientStop { position: 1; color: HcTheme.background }
            }
            startX: 0; startY: 0
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
