import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window

    width: 1120
    height: 720
    minimumWidth: 380
    minimumHeight: 560
    visible: true
    title: "HALCYRENE"
    color: "#0B1020"

    Column {
        anchors.centerIn: parent
        spacing: 24

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "HALCYRENE"
            color: "#E8EEF9"
            font.pixelSize: 34
            font.letterSpacing: 8
            font.weight: Font.DemiBold
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
    }
}
