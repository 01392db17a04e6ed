import QtQuick
import Halcyrene

// A new PIN, typed twice: the title of the step, the subtitle in the first, the dots,
// the mismatch or failure message, the keypad and the step's button. The close button
// shows only when the set-up may be left.
Item {
    id: view

    required property PinSetupModel model

    CloseButton {
        objectName: "pinSetupClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        visible: view.model.dismissible
        onClicked: view.model.dismiss()
    }

    Flickable {
        anchors.fill: parent
        anchors.topMargin: 56
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(16, (parent.height - implicitHeight) / 2 - 28)
            width: Math.min(view.width - 48, 360)
            spacing: 16

            Text {
                objectName: "pinSetupTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.model.confirming ? AppStrings.confirmPin : AppStrings.setPinCode
                color: HcTheme.text
                font.family: HcTheme.displayFontFamily
                font.pixelSize: HcTheme.headlineMedium
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "pinSetupSubtitle"
                width: parent.width
                visible: !view.model.confirming && view.model.subtitle.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.model.subtitle
                color: HcTheme.textDim
                font.pixelSize: HcTheme.body
            }
            Item { width: 1; height: 8 }
            PinDots {
                objectName: "pinSetupDots"
                anchors.horizontalCenter: parent.horizontalCenter
                filled: view.model.filled
                total: 6
                error: view.model.mismatch || view.model.error.length > 0
            }
            Text {
                objectName: "pinSetupMessage"
                width: parent.width
                height: Math.max(implicitHeight, 20)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.model.mismatch ? AppStrings.pinMismatch : view.model.error
                color: "#E57373"
                font.pixelSize: HcTheme.bodySmall
            }
            PinKeypad {
                objectName: "pinSetupKeypad"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !view.model.busy
                onDigit: digit => view.model.digit(digit)
                onBackspace: view.model.backspace()
            }
            HcButton {
                objectName: "pinSetupNext"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 256
                focusPolicy: Qt.NoFocus
                enabled: view.model.canProceed
                text: view.model.confirming ? AppStrings.enableAction : AppStrings.continueButton
                onClicked: view.model.proceed()
            }
        }
    }
}
