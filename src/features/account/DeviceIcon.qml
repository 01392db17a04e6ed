import QtQuick
import QtQuick.Shapes
import Halcyrene

// A device by its platform: a laptop for the desktop systems, a phone for the rest.
Item {
    id: icon

    property string platform
    readonly property string kind: platform.toLowerCase()
    readonly property bool laptop: kind === "windows" || kind === "macos" || kind === "linux"

    implicitWidth: 36
    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(HcTheme.accent.r, HcTheme.accent.g, HcTheme.accent.b, 0.14)
    }
    Shape {
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: icon.laptop

        ShapePath {
            strokeColor: HcTheme.accent
            strokeWidth: 1.6
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            startX: 4; startY: 4
            PathLine { x: 16; y: 4 }
            PathLine { x: 16; y: 13 }
            PathLine { x: 4; y: 13 }
            PathLine { x: 4; y: 4 }
            PathMove { x: 1.5; y: 16 }
            PathLine { x: 18.5; y: 16 }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        visible: !icon.laptop
        width: 11
        height: 18
        radius: 2.5
        color: "transparent"
        border.width: 1.6
        border.color: HcTheme.accent
    }
}
