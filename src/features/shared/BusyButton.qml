import QtQuick
import QtQuick.Layouts
import Halcyrene

// A form's main button; a spinner takes its place while the form is busy.
Item {
    id: holder

    property alias text: button.text
    property bool busy: false
    property alias buttonName: button.objectName
    property alias danger: button.danger

    signal clicked

    Layout.fillWidth: true
    implicitHeight: button.implicitHeight

    HcButton {
        id: button

        anchors.fill: parent
        visible: !holder.busy
        enabled: !holder.busy
        onClicked: holder.clicked()
    }
    HcSpinner {
        objectName: button.objectName + "Progress"
        anchors.centerIn: parent
        visible: holder.busy
    }
}
