import QtQuick
import Halcyrene

// What the lock screen shows: the mark, the title, the PIN pad, biometric unlock and the
// way out; or, after a biometric check without a PIN, the set-up of a new one. It takes the
// keyboard focus and keeps every key to itself.
FocusScope {
    id: content

    objectName: "lockScreen"
    focus: true
    // Every key stops here: Tab and Enter reach nothing underneath.
    Keys.onPressed: event => event.accepted = true

    OceanBackground {
        anchors.fill: parent
    }

    // Clicks that miss a control end here too.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Flickable {
        anchors.fill: parent
        visible: !LockController.setupShown
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            width: Math.min(content.width - 48, 360)
            spacing: 18

            HalcyreneMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                glow: true
            }
            Text {
                objectName: "lockTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppStrings.unlockApp
                color: HcTheme.text
                font.family: HcTheme.displayFontFamily
                font.pixelSize: HcTheme.headlineMedium
                font.weight: Font.DemiBold
            }

            PinEntry {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: LockController.pinEnabled
                entry: LockController.entry
            }

            HcSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !LockController.pinEnabled && LockController.busy
            }

            HcButton {
                objectName: "lockBiometric"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: LockController.pinEnabled ? LockController.biometricEnabled : !LockController.busy
                outlined: true
                focusPolicy: Qt.NoFocus
                enabled: !LockController.busy
                text: LockController.pinEnabled ? AppStrings.biometricsTitle : AppStrings.tryAgainAction
                width: 240
                leftPadding: 44
                onClicked: LockController.startBiometric()

                FingerprintIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                }
            }

            HcButton {
                objectName: "lockLogOut"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                focusPolicy: Qt.NoFocus
                enabled: !LockController.busy
                text: AppStrings.troubleUnlocking
                onClicked: LockController.logOut()
            }
        }
    }

    PinSetupView {
        objectName: "lockPinSetup"
        anchors.fill: parent
        visible: LockController.setupShown
        model: LockController.setup
    }
}
