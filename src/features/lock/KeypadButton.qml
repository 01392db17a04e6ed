import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Halcyrene

// One round 72-unit key of the PIN keypad: a digit, or backspace. It never takes keyboard
// focus: the keypad is the only way in.
AbstractButton {
    id: key

    property bool backspace: false

    implicitWidth: 72
    implicitHeight: 72
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(1, 1, 1, key.pressed ? 0.16 : key.hovered ? 0.10 : 0.06)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)
    }

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !key.backspace
            text: key.text
            color: HcTheme.text
            font.family: HcTheme.fontFamily
            font.pixelSize: 28
            font.weight: Font.Medium
        }
        // A key cap with a cross: backspace.
        Shape {
            anchors.centerIn: parent
            width: 28
            height: 20
            visible: key.backspace
            antialiasing: true

            ShapePath {
                strokeColor: HcTheme.text
                strokeWidth: 2
                fillColor: "transparent"
                joinStyle: ShapePath.RoundJoin
                capStyle: ShapePath.RoundCap
                startX: 8; startY: 1
                PathLine { x: 27; y: 1 }
                PathLine { x: 27; y: 19 }
                PathLine { x: 8; y: 19 }
                PathLine { x: 1; y: 10 }
                PathLine { x: 8; y: 1 }
                PathMove { x: 13; y: 6 }
                PathLine { x: 21; y: 14 }
                PathMove { x: 21; y: 6 }
                PathLine { x: 13; y: 14 }
            }
        }
    }
}
