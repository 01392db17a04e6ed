import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Halcyrene

// The back arrow of detail screens.
AbstractButton {
    id: button

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true

    background: Rectangle {
        radius: width / 2
        color: HcTheme.accent
        opacity: button.pressed ? 0.12 : button.hovered ? 0.07 : 0
    }

    contentItem: Shape {
        ShapePath {
            strokeColor: HcTheme.text
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 13; startY: 20
            PathLine { x: 27; y: 20 }
            PathMove { x: 19; y: 13 }
            PathLine { x: 12.5; y: 20 }
            PathLine { x: 19; y: 27 }
        }
    }
}
