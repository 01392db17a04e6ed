import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halcyrene

// The speed test: the gauge, the phase bar and steps, the three result cards, the start
// button and the last results. From 820 px up the gauge stands left of the controls;
// below, one scrolling column with the button pinned above the bottom bar, so the bar
// never covers it. Everything it shows and does is SpeedTestScreenController's.
Item {
    id: screen

    // The desktop form from a window 820 px wide.
    readonly property bool wide: Window.width >= 820

    OceanBackground {
        anchors.fill: parent
    }

    Loader {
        objectName: screen.wide ? "speedTestWide" : "speedTestNarrow"
        anchors.fill: parent
        sourceComponent: screen.wide ? wideLayout : narrowLayout
    }

    Component {
        id: wideLayout

        Item {
            id: wideRoot

            // min(available height, half the available width), within 160 to 520.
            readonly property real side: Math.max(160, Math.min(520, Math.min(height - 64, (width - 80) / 2)))

            RowLayout {
                anchors.fill: parent
                anchors.margins: 32
                spacing: 40

                Item {
                    Layout.preferredWidth: wideRoot.side
                    Layout.fillHeight: true

                    SpeedGauge {
                        id: wideGauge

                        anchors.centerIn: parent
                        width: wideRoot.side
                        height: wideRoot.side
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.maximumWidth: 560
                    spacing: 14

                    Title {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                    }
                    Subtitle {
                        Layout.fillWidth: true
                    }
                    PhaseProgress {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        clock: wideGauge.clock
                        color: wideGauge.tint
                    }
                    PhaseStepper {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        clock: wideGauge.clock
                    }
                    Cards {
                        Layout.fillWidth: true
                    }
                    StartButton {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.topMargin: 6
                        contentWidth: availableWidth

                        SpeedTestHistoryList {
                            width: parent.width
                        }
                    }
                }
            }
        }
    }

    Component {
        id: narrowLayout

        Item {
            ScrollView {
                id: scroll

                objectName: "speedTestScroll"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: footer.top
                contentWidth: availableWidth

                Item {
                    width: scroll.availableWidth
                    implicitHeight: column.implicitHeight + 40

                    ColumnLayout {
                        id: column

                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 20
                        width: Math.min(parent.width - 32, 560)
                        spacing: 14

                        Title {
                            Layout.fillWidth: true
                        }
                        Subtitle {
                            Layout.fillWidth: true
                        }
                        SpeedGauge {
                            id: narrowGauge

                            Layout.fillWidth: true
                            Layout.preferredHeight: width
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                        }
                        PhaseProgress {
                            Layout.fillWidth: true
                            clock: narrowGauge.clock
                            color: narrowGauge.tint
                        }
                        PhaseStepper {
                            Layout.fillWidth: true
                            clock: narrowGauge.clock
                        }
                        Cards {
                            Layout.fillWidth: true
                        }
                        SpeedTestHistoryList {
                            Layout.fillWidth: true
                        }
                    }
                }
            }
            Item {
                id: footer

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                // Clear of the narrow shell's floating bar (its height and margin).
                anchors.bottomMargin: 68
                height: 48 + 24

                StartButton {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 560)
                }
            }
        }
    }

    component Title: Text {
        text: AppStrings.speedTestTitle
        color: HcTheme.text
        font.family: HcTheme.displayFontFamily
        font.pixelSize: HcTheme.headlineLarge
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    component Subtitle: Text {
        objectName: "speedSubtitle"
        text: SpeedTestScreenController.subtitle
        color: SpeedTestScreenController.meterState === SpeedTestView.MeterState.failed ? SpeedTestScreenController.failedColor
                                                                                       : HcTheme.textDim
        font.pixelSize: HcTheme.body
        wrapMode: Text.Wrap
    }

    component Cards: RowLayout {
        spacing: 10

        ResultCard {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: AppStrings.speedLatency
            value: SpeedTestScreenController.latencyText
            valueName: "latencyValue"
            highlighted: SpeedTestScreenController.highlightedCard === 0
        }
        ResultCard {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: AppStrings.speedDownload
            value: SpeedTestScreenController.downloadText
            valueName: "downloadValue"
            highlighted: SpeedTestScreenController.highlightedCard === 1
        }
        ResultCard {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: AppStrings.speedUpload
            value: SpeedTestScreenController.uploadText
            valueName: "uploadValue"
            highlighted: SpeedTestScreenController.highlightedCard === 2
        }
    }

    component StartButton: HcButton {
        objectName: "speedStartButton"
        text: SpeedTestScreenController.buttonText
        enabled: SpeedTestScreenController.buttonEnabled
        onClicked: SpeedTestScreenController.start()
    }
}
