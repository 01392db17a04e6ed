pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Halcyrene

// The last results, newest first: where and when, then latency, download and upload.
HcCard {
    id: list

    objectName: "speedHistory"
    visible: SpeedTestScreenController.history.count > 0
    padding: 14

    // The widths of the figure columns, shared by the heading and the rows.
    readonly property var figureWidths: [64, 92, 92]

    Text {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        text: AppStrings.speedHistoryTitle
        color: HcTheme.text
        font.pixelSize: HcTheme.body
        font.weight: Font.DemiBold
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 4
        columnSpacing: 12
        rowSpacing: 0

        Item { Layout.fillWidth: true; implicitHeight: 1 }
        Repeater {
            model: [AppStrings.speedLatency, AppStrings.speedDownload, AppStrings.speedUpload]

            delegate: Text {
                required property string modelData
                required property int index

                Layout.preferredWidth: list.figureWidths[index]
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                text: modelData
                color: HcTheme.textDim
                font.pixelSize: 11
            }
        }
    }
    Repeater {
        model: SpeedTestScreenController.history

        delegate: GridLayout {
            id: row

            required property string when
            required property string location
            required property string countryCode
            required property string latency
            required property string download
            required property string upload
            required property int index

            objectName: "historyRow"
            Layout.fillWidth: true
            Layout.topMargin: 6
            columns: 4
            columnSpacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                FlagIcon {
                    visible: row.countryCode.length > 0
                    code: row.countryCode
                    implicitWidth: 20
                    implicitHeight: 14
                }
                Column {
                    Layout.fillWidth: true

                    Text {
                        width: parent.width
                        text: row.location
                        color: HcTheme.text
                        font.pixelSize: HcTheme.bodySmall
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: row.when
                        color: HcTheme.textDim
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                }
            }
            Text {
                Layout.preferredWidth: list.figureWidths[0]
                horizontalAlignment: Text.AlignRight
                text: row.latency
                color: HcTheme.text
                font.pixelSize: HcTheme.bodySmall
            }
            Text {
                Layout.preferredWidth: list.figureWidths[1]
                horizontalAlignment: Text.AlignRight
                text: row.download
                color: HcTheme.text
                font.pixelSize: HcTheme.bodySmall
            }
            Text {
                Layout.preferredWidth: list.figureWidths[2]
                horizontalAlignment: Text.AlignRight
                text: row.upload
                color: HcTheme.text
                font.pixelSize: HcTheme.bodySmall
            }
        }
    }
}
