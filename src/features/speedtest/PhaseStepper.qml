pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Halcyrene

// Latency, download, upload: a dot per step joined by two connectors. A dot is checked
// when its step gave a figure, crossed when it failed, turning while active, plain
// otherwise; the connectors light up as the run passes them.
Item {
    id: stepper

    // The gauge's clock, which turns the spinner of the active step.
    property real clock: 0

    function colourOf(step: int): color {
        switch (step) {
        case SpeedTestView.StepState.active: return SpeedTestScreenController.runningColor
        case SpeedTestView.StepState.done: return SpeedTestScreenController.doneColor
        case SpeedTestView.StepState.failed: return SpeedTestScreenController.failedColor
        default: return SpeedTestScreenController.idleColor
        }
    }

    implicitHeight: 58

    component StepDot: Item {
        id: dot

        required property int step
        required property string label
        required property real clock
        required property color colour

        width: 28
        height: 58

        Rectangle {
            id: ring

            width: 28
            height: 28
            radius: 14
            color: dot.step === SpeedTestView.StepState.inactive ? "transparent"
                                                                  : Qt.rgba(dot.colour.r, dot.colour.g, dot.colour.b, 0.14)
            border.width: dot.step === SpeedTestView.StepState.active ? 2.5 : 1.5
            border.color: dot.colour

            StepMark {
                anchors.centerIn: parent
                visible: dot.step === SpeedTestView.StepState.done || dot.step === SpeedTestView.StepState.failed
                size: 12
                color: dot.colour
                kind: dot.step === SpeedTestView.StepState.failed ? "cross" : "check"
            }
            Shape {
                anchors.centerIn: parent
                width: 14
                height: 14
                visible: dot.step === SpeedTestView.StepState.active
                rotation: (dot.clock % 1) * 360
                antialiasing: true

                ShapePath {
                    strokeColor: dot.colour
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap

                    PathAngleArc {
                        centerX: 7
                        centerY: 7
                        radiusX: 6
                        radiusY: 6
                        startAngle: -90
                        sweepAngle: 250
                    }
                }
            }
        }
        Text {
            anchors.horizontalCenter: ring.horizontalCenter
            anchors.top: ring.bottom
            anchors.topMargin: 8
            text: dot.label
            color: dot.colour
            font.pixelSize: HcTheme.bodySmall
            font.weight: dot.step === SpeedTestView.StepState.active ? Font.DemiBold : Font.Normal
        }
    }

    component StepConnector: Rectangle {
        required property bool lit

        height: 2
        radius: 1
        color: lit ? SpeedTestScreenController.doneColor : Qt.rgba(HcTheme.text.r, HcTheme.text.g, HcTheme.text.b, 0.14)
    }

    StepDot {
        id: latencyDot

        objectName: "latencyStep"
        x: 24
        step: SpeedTestScreenController.latencyStep
        label: AppStrings.speedLatency
        clock: stepper.clock
        colour: stepper.colourOf(SpeedTestScreenController.latencyStep)
    }
    StepConnector {
        x: latencyDot.x + latencyDot.width + 6
        y: 13
        width: downloadDot.x - x - 6
        lit: SpeedTestScreenController.firstConnectorLit
    }
    StepDot {
        id: downloadDot

        objectName: "downloadStep"
        x: (stepper.width - width) / 2
        step: SpeedTestScreenController.downloadStep
        label: AppStrings.speedDownload
        clock: stepper.clock
        colour: stepper.colourOf(SpeedTestScreenController.downloadStep)
    }
    StepConnector {
        x: downloadDot.x + downloadDot.width + 6
        y: 13
        width: uploadDot.x - x - 6
        lit: SpeedTestScreenController.secondConnectorLit
    }
    StepDot {
        id: uploadDot

        objectName: "uploadStep"
        x: stepper.width - width - 24
        step: SpeedTestScreenController.uploadStep
        label: AppStrings.speedUpload
        clock: stepper.clock
        colour: stepper.colourOf(SpeedTestScreenController.uploadStep)
    }
}
