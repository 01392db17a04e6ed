import QtQuick
import Halcyrene

// The gauge with what sits in its centre: the figure that counts with the water, the
// done or failed badge, the unit and the phase label. The tank fills this item; its
// glow spills over the edges. `clock` is the gauge's frame clock, for the screen's
// other moving parts.
Item {
    id: gauge

    readonly property real clock: meter.clock
    readonly property color tint: meter.tint
    readonly property bool running: SpeedTestScreenController.meterState === SpeedTestView.MeterState.running

    // The glow spills over the gauge's edges; only its opacity and scale move.
    WaveMeterGlow {
        anchors.centerIn: parent
        width: parent.width + 2 * margin
        height: parent.height + 2 * margin
        margin: 2 * sigma
        sigma: 26
        color: meter.tint
        opacity: meter.glowOpacity
        scale: gauge.width > 0 ? (gauge.width + 2 * meter.glowSpread) / gauge.width : 1
    }

    WaveMeter {
        id: meter

        objectName: "waveMeter"
        anchors.fill: parent
        meterState: SpeedTestScreenController.meterState
        value: SpeedTestScreenController.meterValue
        reduceMotion: AppWaves.reduceMotion
    }

    Column {
        anchors.centerIn: parent
        spacing: 2

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Text {
                objectName: "meterFigure"
                anchors.verticalCenter: parent.verticalCenter
                text: meter.centreText
                color: HcTheme.text
                font.pixelSize: 44
                font.weight: Font.Bold
            }
            Item {
                id: badge

                readonly property bool shown: SpeedTestScreenController.meterState === SpeedTestView.MeterState.done
                                              || SpeedTestScreenController.meterState === SpeedTestView.MeterState.failed

                objectName: "meterBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: shown ? 26 : 0
                height: 26
                opacity: shown ? 1 : 0
                scale: shown ? 1 : 0.6

                Behavior on opacity { NumberAnimation { duration: 220 } }
                Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutBack } }

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(meter.tint.r, meter.tint.g, meter.tint.b, 0.18)
                    border.width: 1.5
                    border.color: meter.tint
                }
                StepMark {
                    anchors.centerIn: parent
                    size: 14
                    color: meter.tint
                    kind: SpeedTestScreenController.meterState === SpeedTestView.MeterState.failed ? "exclamation" : "check"
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppStrings.speedUnitMbps
            color: HcTheme.textDim
            font.pixelSize: HcTheme.bodySmall
            font.letterSpacing: 1
        }
        // The phase label: cross-fades a new text, pulses while a test runs.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: phaseLabel.implicitWidth
            implicitHeight: phaseLabel.implicitHeight + 8
            opacity: gauge.running ? 0.65 + 0.35 * (0.5 - 0.5 * Math.cos(Math.PI * meter.clock / 1.1)) : 1

            Text {
                id: phaseLabel

                objectName: "phaseLabel"
                y: 8
                text: SpeedTestScreenController.phaseLabel
                color: meter.tint
                font.pixelSize: HcTheme.body
                font.weight: Font.DemiBold

                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: phaseLabel; property: "opacity"; to: 0; duration: 100 }
                        PropertyAction {}
                        NumberAnimation { target: phaseLabel; property: "opacity"; to: 1; duration: 100 }
                    }
                }
            }
        }
    }
}
