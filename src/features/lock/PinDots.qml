pragma ComponentBehavior: Bound

import QtQuick

// A centred row of `total` round dots: the first `filled` solid, the rest hollow rings at
// 40 %; cyan, or red while an error shows. Each dot animates its change over 150 ms.
Row {
    id: dots

    property int filled: 0
    property int total: 6
    property bool error: false

    readonly property color tint: error ? "#E57373" : "#00D6FF"

    spacing: 18

    Repeater {
        model: dots.total

        delegate: Item {
            id: dot

            required property int index
            readonly property bool solid: index < dots.filled

            objectName: "pinDot" + index
            width: 16
            height: 16

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: dots.tint
                opacity: dot.solid ? 1 : 0
                scale: dot.solid ? 1 : 0.5

                Behavior on opacity { NumberAnimation { duration: 150 } }
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                Behavior on color { ColorAnimation { duration: 150 } }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(dots.tint.r, dots.tint.g, dots.tint.b, 0.4)
                opacity: dot.solid ? 0 : 1

                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
        }
    }
}
