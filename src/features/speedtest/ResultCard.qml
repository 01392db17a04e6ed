import QtQuick
import QtQuick.Layouts
import Halcyrene

// One figure of the test under its name; lit in the running colour while its step runs.
HcCard {
    id: card

    property string label
    property string value
    property bool highlighted: false
    property string valueName

    padding: 12
    borderColor: highlighted ? SpeedTestScreenController.runningColor : "transparent"

    Text {
        Layout.fillWidth: true
        text: card.label
        color: card.highlighted ? SpeedTestScreenController.runningColor : HcTheme.textDim
        font.pixelSize: HcTheme.bodySmall
        elide: Text.ElideRight
    }
    Text {
        objectName: card.valueName
        Layout.fillWidth: true
        text: card.value
        color: card.highlighted ? SpeedTestScreenController.runningColor : HcTheme.text
        font.pixelSize: HcTheme.titleMedium
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
}
