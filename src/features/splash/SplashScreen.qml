import QtQuick
import Halcyrene

// Shown while the session makes its start-up decision; the redirect leaves it as soon as
// the phase is no longer booting. No controls.
Item {
    id: screen

    OceanBackground {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        HalcyreneMark {
            objectName: "splashMark"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 96
            glow: true
        }
        Item { width: 1; height: 22 }
        HalcyreneWordmark {
            objectName: "splashWordmark"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 16
        }
        Item { width: 1; height: 30 }
        HcSpinner {
            objectName: "splashSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 22
        }
        Item { width: 1; height: 14 }
        Text {
            objectName: "splashMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppStrings.preparingConnection
            color: HcTheme.textDim
            font.pixelSize: HcTheme.bodySmall
        }
    }
}
