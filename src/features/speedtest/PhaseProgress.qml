import QtQuick
import Halcyrene

// The thin bar under the title: shown only while a test runs (fading in and out over
// 200 ms), sliding while the latency is measured, else filled to the transfer's progress.
// The slide follows `clock` (the gauge's frames), so it asks for no frames of its own.
Item {
    id: bar

    property real clock: 0
    property color color: HcTheme.accent

    objectName: "phaseProgress"
    implicitHeight: 4
    // Keeps its place when hidden, so nothing below it moves.
    opacity: SpeedTestScreenController.progressVisible ? 1 : 0

    Behavior on opacity { NumberAnimation { duration: 200 } }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(HcTheme.text.r, HcTheme.text.g, HcTheme.text.b, 0.1)
    }
    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            readonly property real segment: bar.width * 0.3

            visible: SpeedTestScreenController.progressIndeterminate
            x: (bar.clock % 1.4) / 1.4 * (bar.width + segment) - segment
            width: segment
            height: parent.height
            radius: height / 2
            color: bar.color
        }
        Rectangle {
            objectName: "progressFill"
            visible: !SpeedTestScreenController.progressIndeterminate
            width: bar.width * Math.max(0, Math.min(1, SpeedTestScreenController.progress))
            height: parent.height
            radius: height / 2
            color: bar.color
        }
    }
}
