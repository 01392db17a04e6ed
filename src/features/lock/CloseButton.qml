import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Halcyrene

// A round button with a cross: leaves a full page without an answer.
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
            startX: 14; startY: 14
            PathLine { x: 26; y: 26 }
            PathMove { x: 26; y: 14 }
            PathLine { x: 14; y: 26 }
        }
    }
}
